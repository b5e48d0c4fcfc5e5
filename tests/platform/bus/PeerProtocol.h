#pragma once
// Messages the bus tests exchange with BusPeer, the second program of the tests.

#include <QtGlobal>

namespace bus_test {

inline constexpr quint32 kEcho = 1; // returns wParam + lParam
inline constexpr quint32 kSendBack =
    2; // sends kAnswer(wParam) to the partner, returns its result + 1
inline constexpr quint32 kAnswer = 3;   // the partner's reply to kSendBack
inline constexpr quint32 kRename = 4;   // takes the title given by --rename-to
inline constexpr quint32 kPostBack = 5; // posts kPostedBack(wParam) to the partner
inline constexpr quint32 kPostedBack = 6;
inline constexpr quint32 kPostThenSendBack =
    7;                                    // posts kPostedBack, then sends kAnswer, to the partner
inline constexpr quint32 kUnregister = 8; // gives up its title
inline constexpr quint32 kPostBackAndDie = 9; // posts kPostedBack(wParam), then ends at once

} // namespace bus_test
