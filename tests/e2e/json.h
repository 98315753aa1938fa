// JSON output shared by peek.exe and the hook it places in the program:
// texts are read with the wide calls and written as UTF-8, so the test script
// compares them with the program's Japanese texts without guessing a code page.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

static inline void JsonText(std::string &out, const wchar_t *text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? static_cast<size_t>(size) : 1u, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
    out += '"';
    for (const char *p = utf8.c_str(); *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += *p;
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += *p;
        }
    }
    out += '"';
}

static inline void JsonNumber(std::string &out, long long value)
{
    char digits[32];
    snprintf(digits, sizeof digits, "%lld", value);
    out += digits;
}

// Window handles travel as numbers: the script hands them back on the command line.
static inline void JsonHandle(std::string &out, const void *handle)
{
    JsonNumber(out, static_cast<long long>(reinterpret_cast<uintptr_t>(handle)));
}

static inline void JsonRect(std::string &out, const RECT &rect)
{
    out += '[';
    JsonNumber(out, rect.left);
    out += ',';
    JsonNumber(out, rect.top);
    out += ',';
    JsonNumber(out, rect.right);
    out += ',';
    JsonNumber(out, rect.bottom);
    out += ']';
}

static inline void JsonKey(std::string &out, const char *key)
{
    out += '"';
    out += key;
    out += "\":";
}
