// The error values of the text input package: end of input, the reader's buffer conditions,
// and the two reasons a number parse fails.
#pragma once

#include <string_view>

#include "library/errors/error.hpp"

namespace corvane::mos {

// End of input. A byte source returns this very value when it has nothing more to give.
inline const errors::Error ErrEOF = errors::New("EOF");

// The whole buffer holds unread bytes and none of them is the delimiter.
inline const errors::Error ErrBufferFull = errors::New("read: buffer full");

// Kept for the package's users; no reading operation returns it.
inline const errors::Error ErrBufferEOF = errors::New("read: buffer EOF");

// A byte source claimed to have placed more bytes than the span it was given could hold.
inline const errors::Error ErrInvalidCount = errors::New("read: source returned an invalid count");

// A number parse met text that is not a number of the asked kind (errors::Is recognises it).
inline const errors::Error ErrSyntax = errors::New("invalid syntax");

// A well-formed number lies outside the range of the asked kind (errors::Is recognises it).
inline const errors::Error ErrRange = errors::New("value out of range");

namespace detail {

// A failed conversion: `<conversion> "<token>": <reason>`, wrapping `reason` (ErrSyntax or
// ErrRange). Control bytes are escaped and a very long token is cut, so the text stays one
// readable line whatever the input held. Only called on failure: success allocates nothing.
errors::Error NumError(std::string_view conversion, std::string_view token,
                       const errors::Error& reason);

}  // namespace detail

}  // namespace corvane::mos
