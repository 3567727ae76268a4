// Reader of the array's command-line replies: status word, Tcl-style lists, rows matched to the
// field layouts that the server publishes for each reply interface.
#ifndef QORTCL_PARSER_H
#define QORTCL_PARSER_H
#if !defined(QORTCL_INTERNAL) && !defined(QORTCL_BLOCKS_H)
#error "parser/parser.h: include qortcl_api.h, the command client's face"
#endif

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct ReplyRule;  // what an interface needs on top of its published layout (parser.cpp)

// The parse error of a reply whose list holds no rows; most queries take it as success.
inline constexpr char PARSER_EMPTY_TCLLIST[] = "Empty tcllist";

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
    // Marks every cached layout stale: the next fetch reloads all pre-loaded layouts, and a
    // layout that changed replaces the old one with what was derived from it. Called when
    // connections to the array are re-established after a failure, since the server on the
    // other end may publish other layouts. A query already under way still parses with the
    // layout it fetched: a stale layout is kept until its replacement comes.
    static void resetQorInterface();
    // Tests only: forgets every layout and what was derived from them.
    static void clearQorInterface();

    bool parse(const std::string &iface, const std::string &qortclResult, std::string &error);
    int getCount() const { return static_cast<int>(mRowStart.size()); }
    bool getAttributeValue(int index, const std::string &key,
                           std::vector<std::string> &values) const;
    bool getArrayValue(int index, const std::string &key,
                       std::vector<std::map<std::string, std::string>> &values) const;
    // The first value of an attribute, or an empty text when the row lacks it.
    std::string getFirstValue(int index, const std::string &key) const;
    void cleanup();

    // For reading many rows by the same names (the record fills): names resolved once per
    // parse, then each row read in one pass over its elements, with the values the name
    // lookups above give.
    // A number of its own for each parse (and cleanup) in the process, so that what was
    // resolved against one parse is never taken for another.
    unsigned long long serial() const { return mSerial; }
    // The definition whose element getAttributeValue gives for `key`, or -1.
    long attributeIndex(const std::string &key) const;
    // The array definitions named `key` (getArrayValue's elements are theirs), or none.
    const std::vector<uint32_t> *arrayDefs(const std::string &key) const {
        return defsNamed(key, QORElement::ARRAY);
    }
    size_t defCount() const { return mDefs.size(); }
    const QORElement &definition(size_t def) const { return mDefs[def]; }
    // Calls visit(def, first) for every element of row `index` in row order: `def` its
    // definition, `first` the number of its first value (value(first + member) for array members).
    template <class Visit>
    void visitRow(int index, Visit &&visit) const {
        if (index < 0 || index >= getCount()) return;
        const size_t end = static_cast<size_t>(index) + 1 < mRowStart.size() ? mRowStart[index + 1] : mCells.size();
        uint32_t value = mRowValue[index];
        for (size_t c = mRowStart[index]; c < end; ++c) {
            const uint32_t def = mCells[c];
            visit(def, value);
            value += mWidth[def];
        }
    }
    std::string_view value(uint32_t number) const { return valueAt(number); }

private:
    static bool parseToColumn(const std::string &tclstr, std::vector<std::string> &cols);
    static bool getFieldsOfQorInterface(const std::string &field_str,
                                        std::vector<std::string> &fields, std::string &error);
    static bool getIfaceDef(const std::string &iface, std::vector<QORElement> &defs,
                            size_t *droppedItems = nullptr);
    bool parseToArray(std::string_view tcllist, uint32_t def);
    static void storeQorInterface(const std::string &iface, std::vector<std::string> fields);
    static void forgetQorInterface(const std::string &iface);
    bool matchRow(const std::string &iface, size_t defCount, const std::vector<std::string_view> &items,
                  size_t droppedItems);
    // How one pass over the rows ended.
    struct RowScan {
        enum End { WHOLE, OPEN, OUTSIDE } end = WHOLE;  // OPEN: a group left open
        size_t rows = 0;
        bool mismatch = false;  // a row with items beyond its layout
        size_t mismatchItems = 0;
    };
    RowScan readRows(std::string_view t, const std::string &iface, size_t defCount, size_t dropped,
                     bool match);
    void cleanupRows();
    static unsigned long long nextSerial();
    uint32_t addValue(std::string_view value);
    std::string_view valueAt(uint32_t index) const;
    void addAlternateDefs(const std::string &iface);
    uint32_t alternateDef(std::string_view array) const;
    const std::vector<uint32_t> *defsNamed(const std::string &key, QORElement::Type type) const;
    bool findValue(int index, const std::string &key, uint32_t &value) const;

    // The parsed rows, in layout order. The rows of a large listing are held compactly: every
    // element is a cell naming its definition in mDefs; its values follow those of the cells
    // before it in the row (an attribute has one, an array element one per member of its
    // definition), and the values of all rows lie back to back in mText, each known by where
    // it ends.
    std::vector<QORElement> mDefs;  // the layout's definitions, then alternate array definitions
    static const uint32_t NO_DEF = UINT32_MAX;
    std::vector<const ReplyRule *> mRules;  // the reply rules of the interface being parsed
    std::vector<std::pair<std::string, uint32_t>> mAlternates;  // saved array definitions in mDefs
    std::vector<uint32_t> mCells;     // the definition of each element
    std::vector<uint32_t> mRowValue;  // first value of each row
    std::vector<uint32_t> mWidth;     // values of an element of each definition
    std::vector<uint32_t> mValues;  // end of each value in mText
    std::vector<uint32_t> mRowStart;  // first cell of each row
    std::string mText;
    // Definitions by name, one index per kind of element.
    std::unordered_map<std::string, std::vector<uint32_t>> mAttrDefs, mArrayDefs;
    bool mTooLarge = false;  // values beyond what the offsets can address
    std::vector<std::string_view> mItems;  // the items of the row being matched
    unsigned long long mSerial = nextSerial();

    // A layout's fields; `current` false once it is stale (a reset, a reply its rows did not fit).
    struct CachedLayout {
        std::vector<std::string> fields;
        bool current = false;
    };
    static std::map<std::string, CachedLayout> gQorIfaceMap;
    static std::mutex gQorIfaceMutex;
};

// Normalises one Tcl word for the key-value decoder: quotes and escapes resolved, braces escaped.
std::string tcl_normalize(const std::string &tcl_enc_str);
// Whether the character after the one at `idx` is in `spcChars` (the end of the text counts).
bool escapeIsSpecial(const std::string &instr, size_t idx, const char *spcChars);

#endif
