// The conversion layer's one way between an enumeration and its wire texts: a table of texts
// indexed by value, of which the values from `first` to `last` with a text go on the wire.
#ifndef WS2VASA_ENUM_TEXT_H
#define WS2VASA_ENUM_TEXT_H

#include <cstring>
#include <string>

struct EnumTexts {
    const char *const *texts;  // indexed by value; null: a value without a wire text
    int first;
    int last;
};

// The wire text of `value`, or null.
inline const char *enum_text(const EnumTexts &e, int value) {
    return value < e.first || value > e.last ? nullptr : e.texts[value];
}

// The value whose wire text is `text`, or -1.
inline int enum_value(const EnumTexts &e, const std::string &text) {
    for (int value = e.first; value <= e.last; ++value)
        if (e.texts[value] && text == e.texts[value]) return value;
    return -1;
}

#endif
