// SPDX-License-Identifier: BSD-2-Clause
// Text built up with <<, as the --info lines are written: strings,
// characters and integers, without iostreams (which the WebAssembly build
// would otherwise carry, with their locales, for these few lines).
#ifndef AACD_HOST_TEXT_OUT_H
#define AACD_HOST_TEXT_OUT_H

#include <string>
#include <type_traits>

namespace host {

class TextOut {
public:
    TextOut &operator<<(const std::string &s) {
        text_ += s;
        return *this;
    }
    TextOut &operator<<(const char *s) {
        text_ += s;
        return *this;
    }
    TextOut &operator<<(char c) {
        text_ += c;
        return *this;
    }
    // Integers in decimal, as a stream writes them (not unsigned char: a stream writes it as a character).
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, char> &&
                                               !std::is_same_v<T, unsigned char> && !std::is_same_v<T, signed char>,
                                           int> = 0>
    TextOut &operator<<(T v) {
        text_ += std::to_string(v);
        return *this;
    }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

} // namespace host

#endif
