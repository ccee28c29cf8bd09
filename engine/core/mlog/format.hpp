// Internal: turning a logging call's template and values into the message text.
#pragma once

#include <span>
#include <string_view>

#include "engine/core/mlog/value.hpp"

namespace corvane::mlog::detail {

// The default text form of one value: "<nil>", true/false, decimal integers, the shortest
// float text that reads back exactly, a text or error message as it stands, a character,
// a pointer in hex, or what the type's String()/fmt formatter gives.
void AppendDefault(FBuffer& out, const FValue& value);

// The values joined: default forms concatenated, with one space between two neighbours when
// neither is a text (a string or a char). A lone text is therefore the message as it stands.
void AppendJoined(FBuffer& out, std::span<const FValue> values);

// `tmpl` formatted printf-style. The directives are C's (flags "-+ #0", width and precision,
// "*" taking an integer value, the length modifiers h l L j z accepted and ignored since every
// value carries its type) plus %v (any value's default form) and %t (bool; so t is a verb here,
// not C's ptrdiff_t length). %s takes any value and prints its default form. Integer verbs
// print the caller's value (an unsigned one never as the signed value of its bits); %c writes a
// char as its byte and any other integer as the code point it names, in UTF-8. Every fault
// renders a notation instead of throwing: a directive with no value left "%!d(MISSING)", a
// value of the wrong kind or a %c of no code point "%!d(string=abc)", an unknown verb
// "%!k(int=5)", a template ending inside a directive "%!(NOVERB)", a bad "*" or a width or
// precision that does not fit "%!(BADWIDTH)" / "%!(BADPREC)". Values left over follow as
// "%!(EXTRA <nil>, int=482)": an empty value as "<nil>", any other as its type name, "=" and
// its default form, in order.
void AppendFormatted(FBuffer& out, std::string_view tmpl, std::span<const FValue> values);

// The message of one call: the joined values for the template-less functions; for the
// formatted ones the template unchanged when there are no values, the joined values when the
// template is empty, and the formatted template otherwise.
void AppendMessage(FBuffer& out, bool formatted, const FCall& call);

}  // namespace corvane::mlog::detail
