// Macintosh names as today's systems store them.
//
// Names in an archive are Mac Roman bytes, at most 63 of them, and may hold
// anything but NUL: accents, "/", control characters, even "." or "..". The
// conversions here give UTF-8 text, and for path components a name that is
// always exactly one component: it never holds "/", is never "", "." or "..",
// and holds no control character, so that joining components below an output
// directory can never leave it.
#pragma once

#include <string>
#include <string_view>

// Mac Roman to UTF-8 (precomposed). Control characters pass unchanged.
std::string macRomanToUtf8(std::string_view macRoman);

// Mac Roman to printable UTF-8: control characters (0x00-0x1F, 0x7F) become
// their visible stand-ins from the Control Pictures block (U+2400 + code,
// U+2421 for 0x7F), so every byte stays distinct and nothing reaches a
// terminal as a control code. Used for type and creator codes as well.
std::string macRomanToPrintable(std::string_view macRoman);

// One path component from a Mac name: printable UTF-8 as above, each "/"
// written as ":" (as the Mac's own systems show it), and the names "", "."
// and ".." prefixed with "_" ("_", "_.", "_..").
std::string macNameToComponent(std::string_view macName);

// UTF-8 to Mac Roman, the exact inverse of macRomanToUtf8: false when the
// text is not UTF-8 or holds a character that Mac Roman has no byte for; `why`
// then names it ("the character 名 (U+540D) has no Mac Roman form").
bool utf8ToMacRoman(std::string_view utf8, std::string& macRoman, std::string& why);

// The Mac name that a path component stands for, undoing what
// macNameToComponent made of it: ":" becomes "/" (a Mac name never holds
// ":"), the control pictures become the control characters again, and the
// rest is converted as utf8ToMacRoman does. The "_" prefixes are kept: "_."
// is a name of its own as well.
bool componentToMacName(std::string_view component, std::string& macName, std::string& why);
