// The reply parser as it was before its single-pass reader: kept unchanged, in a namespace of its
// own, so that differential tests compare every result of the library's parser with it.
#ifndef QORTCL_PARSER_REFERENCE_H
#define QORTCL_PARSER_REFERENCE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reference {

struct ReplyRule;  // what an interface needs on top of its published layout (parser.cpp)

// The parse error of a reply whose list holds no rows; most queries take it as success.
inline constexpr char REF_EMPTY_TCLLIST[] = "Empty tcllist";

// One field definition of a layout, or one field value of a parsed row.
struct QORElement {
    enum Type { NONE = -1, ATTRIBUTE = 0, ARRAY = 1 };

    std::string name;               // field name (for an array: the array's name)
    Type type = NONE;
    std::vector<std::string> value; // parsed attribute or array member: exactly one value
    std::vector<QORElement> list;   // array members, each an ATTRIBUTE
};

class Parser {
public:
    Parser() = default;
    ~Parser() = default;

    // True when the reply's status word is "0"; `message` gets the reply's message.
    static bool getStatus(const std::string &tcllist, std::string &message);
    // Nothing but blanks inside any number of enclosing brace pairs.
    static bool isEmpty(const std::string &tclstr);
    // Splits one list into its words and brace groups; false for an empty list.
    static bool parseToList(const std::string &tcllist, std::vector<std::string> &values);
    // Reads the layout list (message of a "{getqorinterface}" reply) into the cache.
    static bool getQorInterface(const std::string &iface, const std::string &qorifacelist,
                                std::string &error);
    static bool isQorIfaceInit(const std::string &iface);
    // Forgets every cached layout and what was derived from them; the next fetch reloads all
    // pre-loaded layouts. Called when connections to the array are re-established after a
    // failure, since the server on the other end may publish other layouts.
    static void resetQorInterface();
    // The parser under test keeps stale layouts across a reset; clearing is what this reset does.
    static void clearQorInterface() { resetQorInterface(); }

    bool parse(const std::string &iface, const std::string &qortclResult, std::string &error);
    int getCount() const { return static_cast<int>(mRowStart.size()); }
    bool getAttributeValue(int index, const std::string &key,
                           std::vector<std::string> &values) const;
    bool getArrayValue(int index, const std::string &key,
                       std::vector<std::map<std::string, std::string>> &values) const;
    // The first value of an attribute, or an empty text when the row lacks it.
    std::string getFirstValue(int index, const std::string &key) const;
    void cleanup();

private:
    static bool parseToColumn(const std::string &tclstr, std::vector<std::string> &cols);
    static bool getFieldsOfQorInterface(const std::string &field_str,
                                        std::vector<std::string> &fields, std::string &error);
    static bool getIfaceDef(const std::string &iface, std::vector<QORElement> &defs,
                            size_t *droppedItems = nullptr);
    bool parseToArray(const std::string &tcllist, uint32_t def);
    static void storeQorInterface(const std::string &iface, std::vector<std::string> fields);
    static void forgetQorInterface(const std::string &iface);
    bool matchRow(const std::string &iface, size_t defCount, const std::vector<std::string> &items,
                  size_t droppedItems);
    uint32_t addValue(std::string_view value);
    std::string_view valueAt(uint32_t index) const;
    void addAlternateDefs(const std::string &iface);
    uint32_t alternateDef(std::string_view array) const;
    const std::vector<uint32_t> *defsNamed(const std::string &key, QORElement::Type type) const;
    bool findCell(int index, const std::string &key, size_t &cell) const;

    // The parsed rows, in layout order. The rows of a large listing are held compactly: every
    // element is a cell naming its definition in mDefs and its first value; the values of all
    // rows lie back to back in mText (an array element has one per member of its definition).
    struct Cell {
        uint32_t def;
        uint32_t value;
    };
    struct Value {
        uint32_t offset;
        uint32_t length;
    };
    std::vector<QORElement> mDefs;  // the layout's definitions, then alternate array definitions
    static const uint32_t NO_DEF = UINT32_MAX;
    std::vector<const ReplyRule *> mRules;  // the reply rules of the interface being parsed
    std::vector<std::pair<std::string, uint32_t>> mAlternates;  // saved array definitions in mDefs
    std::vector<Cell> mCells;
    std::vector<Value> mValues;
    std::vector<uint32_t> mRowStart;  // first cell of each row
    std::string mText;
    // Definitions by name, one index per kind of element.
    std::unordered_map<std::string, std::vector<uint32_t>> mAttrDefs, mArrayDefs;
    bool mTooLarge = false;  // values beyond what the offsets can address

    static std::map<std::string, std::vector<std::string>> gQorIfaceMap;
    static std::mutex gQorIfaceMutex;
};

// Normalises one Tcl word for the key-value decoder: quotes and escapes resolved, braces escaped.
std::string tcl_normalize(const std::string &tcl_enc_str);
// Whether the character after the one at `idx` is in `spcChars` (the end of the text counts).
bool escapeIsSpecial(const std::string &instr, size_t idx, const char *spcChars);

}  // namespace reference

#endif
