// The redaction of relayed HTTP/XML streams, for traces: replaces with "***" each cookie value of
// a "Cookie" or "Set-Cookie" header, the whole value of an "Authorization",
// "Proxy-Authorization" or "Vp-Gateway-Key" header, the value after "VASASESSIONID=" (or ":") anywhere else, and the
// text of XML elements whose local name ends in "password" or "passwd", or is "sessionId",
// "VASASESSIONID", "userName" or "providerUserName". A stream arrives in chunks cut anywhere, so one redactor follows one
// connection and direction and keeps its state from one chunk to the next.
#ifndef VASA_STREAM_REDACTOR_H
#define VASA_STREAM_REDACTOR_H

#include <cstddef>
#include <string>

class StreamRedactor {
public:
    // Appends the redacted form of the next `len` bytes of the stream to `out`.
    void feed(const char *buf, size_t len, std::string &out);

private:
    enum Mode {
        TEXT, COOKIE_NAME, COOKIE_VALUE, HIDE_LINE, WORD_SEP, WORD_LEAD, HIDE_WORD_VALUE,
        XML_VALUE, XML_VALUE_LT, XML_MARKUP
    };
    enum Tag { NO_TAG, TAG_NAME, TAG_REST };

    void step(unsigned char c, std::string &out);
    // Ordinary text, already copied: follows header names, tags and the session word.
    void text(unsigned char c, std::string &out);
    // Inside a tag, after its name.
    void rest(unsigned char c);
    // Knuth-Morris-Pratt fallback for the session word (matched length k > 0).
    static int word_fail(int k);

    Mode mode_ = TEXT;
    bool hdr_ok_ = true;
    std::string hdr_;
    Tag tag_ = NO_TAG;
    std::string tag_name_;
    bool tag_first_ = false;
    bool tag_secret_ = false;
    int word_ = 0;
    int markup_tail_ = 0;
    unsigned char prev_ = 0;
};

#endif
