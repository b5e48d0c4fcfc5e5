#pragma once
// The form UserData.EmailPassword keeps the POP3 password in: scrambled, so
// that the profile database shows no password to whoever opens it, and
// reversible, so that the mailer can log in. The user manager writes it, the
// user manager and the mailer read it; all of them use these two functions.
//
// It is obscured, not encrypted: anyone with this code can read it back.
//
// The stored text is printable ASCII. An empty password is one fixed
// character. Any other password, as UTF-8 bytes, becomes a key byte and the
// bytes shifted by a rolling shift the key starts; a short password is padded
// with a marker and itself to the length a 15-byte one has, so the stored
// length does not tell short passwords apart. The bytes are written as
// hexadecimal digits. Inside the shifted bytes the marker and the escape byte
// are escaped, so every password comes back whole, the marker included.

#include <QString>
#include <optional>

// The stored form of `password`.
QString EncodeEmailPassword(const QString& password);

// The password a stored form holds. A stored text of at most one character
// is the empty password. nullopt when the text is not a stored form (edited
// by hand, damaged, cut short).
std::optional<QString> DecodeEmailPassword(const QString& stored);
