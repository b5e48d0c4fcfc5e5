/*
 * Keeps the installed feedback in a pointer that is never null, so commands need no check.
 */
#include "sync/link/CommandFeedback.h"

namespace {

CommandFeedback s_silentFeedback;
CommandFeedback* s_feedback = &s_silentFeedback;

} // namespace

void SetCommandFeedback(CommandFeedback* feedback) {
    s_feedback = feedback ? feedback : &s_silentFeedback;
}

CommandFeedback& GetCommandFeedback() {
    return *s_feedback;
}
