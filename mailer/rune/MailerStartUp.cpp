/*
 * Replaces the C locale of the whole process, which its threads share.
 */
#include "mailer/rune/MailerStartUp.h"

#include <clocale>

void StartMailer() {
    std::setlocale(LC_ALL, "");
}
