#include "mailer/proto/MailEnvelope.h"

#include "mailer/proto/GMimeSupport.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

using mailproto::EnsureGMime;
using mailproto::GPtr;
using mailproto::ReadStream;

namespace {

// Header lines are folded before this length where a blank allows it.
constexpr qsizetype kFoldAt = 76;
// UTF-8 bytes in one encoded word: "=?UTF-8?B?" and "?=" around their
// base64 keep the word within RFC 2047's 75 characters.
constexpr qsizetype kEncodedWordBytes = 45;

// A value from a row or a file on one line: every run of CR and LF becomes
// one blank, so nothing can start a header of its own.
QString oneLine(const QString& value) {
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    return QString(value).replace(breaks, QStringLiteral(" "));
}

bool printableAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// Text a reader would take for something else when written as it stands:
// an encoded word's start, a blank at either end (dropped by unfolding).
bool readsDifferently(const QString& text) {
    return text.contains(QStringLiteral("=?")) || text.startsWith(QLatin1Char(' ')) ||
           text.endsWith(QLatin1Char(' '));
}

// The text as RFC 2047 encoded words, UTF-8 in base64, split between
// characters; the blank between two of them is not part of the text.
QList<QByteArray> encodedWords(const QString& text) {
    QList<QByteArray> words;
    QByteArray chunk;
    auto flush = [&] {
        words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const QByteArray character = text.mid(i, length).toUtf8();
        if (chunk.size() + character.size() > kEncodedWordBytes)
            flush();
        chunk += character;
        i += length;
    }
    if (!chunk.isEmpty())
        flush();
    return words;
}

// Pieces of a field's value: each after the first begins with the blank
// where the line may be folded.
using Pieces = QList<QByteArray>;

void appendWords(Pieces& pieces, const QList<QByteArray>& words) {
    for (const QByteArray& word : words)
        pieces.append(pieces.isEmpty() ? word : ' ' + word);
}

// An unstructured value (Subject): as it stands where a reader gets the same
// text back, else encoded words.
Pieces unstructured(const QString& value) {
    const QString text = oneLine(value);
    if (!printableAscii(text) || readsDifferently(text)) {
        Pieces pieces;
        appendWords(pieces, encodedWords(text));
        return pieces;
    }
    // Folded before each run of blanks: unfolding gives the text back.
    Pieces pieces{QByteArray()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char(' ') && i > 0 && text[i - 1] != QLatin1Char(' '))
            pieces.append(QByteArray());
        pieces.last().append(char(text[i].unicode()));
    }
    return pieces;
}

// A display name as a phrase: atoms where it is plain words, a quoted
// string where it holds a special character or a run of blanks, encoded
// words where it is not printable ASCII or would read as one.
Pieces phrase(const QString& value) {
    const QString name = oneLine(value);
    Pieces pieces;
    if (!printableAscii(name) || readsDifferently(name)) {
        appendWords(pieces, encodedWords(name));
        return pieces;
    }
    static const QRegularExpression special(QStringLiteral("[()<>\\[\\]:;@\\\\,.\"]|  "));
    if (!name.contains(special)) {
        pieces.append(name.toLatin1());
        return pieces;
    }
    pieces.append(QuotedString(name).toLatin1());
    return pieces;
}

// "name <address>" or the bare address, as pieces; the address goes as
// given (SmtpSession refuses one that could break a line).
Pieces mailboxes(const QList<MailAddress>& list) {
    Pieces pieces;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            pieces.last().append(',');
        const qsizetype first = pieces.size();
        const QByteArray address = oneLine(list[i].address).toUtf8();
        if (list[i].name.isEmpty()) {
            pieces.append(address);
        } else {
            pieces += phrase(list[i].name);
            pieces.append('<' + address + '>');
        }
        for (qsizetype p = first; p < pieces.size(); ++p)
            if (p > 0 && !pieces[p].startsWith(' '))
                pieces[p].prepend(' ');
    }
    return pieces;
}

// "Name: value" with its CR LF, folded before a piece where the line would
// pass kFoldAt.
QByteArray field(const QByteArray& name, const Pieces& pieces) {
    QByteArray text = name + ':';
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QByteArray piece = i == 0 ? ' ' + pieces[i] : pieces[i];
        if (i > 0 && text.size() - lineStart + piece.size() > kFoldAt) {
            text += "\r\n";
            lineStart = text.size();
        }
        text += piece;
    }
    if (pieces.isEmpty())
        text += ' ';
    return text + "\r\n";
}

// RFC 5322's date with English names and a numeric zone, whatever the
// locale says.
QByteArray dateText(const QDateTime& date) {
    const int offset = date.offsetFromUtc() / 60;
    return QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() +
           QStringLiteral(" %1%2%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
               .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'))
               .toLatin1();
}

bool isDomainName(const QByteArray& name) {
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
}

// The message's body part: the text, alone or followed by the attachments.
GPtr<GMimeObject> bodyPart(const QString& bodyText,
                           const QList<std::shared_ptr<const MailAttachment>>& attachments) {
    // The body's line ends, whatever they were, become LF here and CR LF on
    // output; the text travels quoted-printable, so 8-bit text and long lines
    // arrive as written.
    static const QRegularExpression lineEnds(QStringLiteral("\r\n|\r"));
    const QByteArray body = QString(bodyText).replace(lineEnds, QStringLiteral("\n")).toUtf8();
    GPtr<GMimeTextPart> text(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_text(text.get(), body.constData());
    g_mime_part_set_content_encoding(GMIME_PART(text.get()),
                                     GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    if (attachments.isEmpty())
        return GPtr<GMimeObject>(GMIME_OBJECT(text.release()));

    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(text.get()));
    for (const std::shared_ptr<const MailAttachment>& attachment : attachments) {
        GPtr<GMimePart> part(g_mime_part_new_with_type("application", "octet-stream"));
        g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
        g_mime_part_set_filename(part.get(), oneLine(attachment->name()).toUtf8().constData());
        GPtr<GMimeStream> data = mailproto::StreamOf(attachment->data());
        GPtr<GMimeDataWrapper> content(
            g_mime_data_wrapper_new_with_stream(data.get(), GMIME_CONTENT_ENCODING_DEFAULT));
        g_mime_part_set_content(part.get(), content.get());
        g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
    }
    return GPtr<GMimeObject>(GMIME_OBJECT(mixed.release()));
}

} // namespace

QByteArray LocalDomainName() {
    QByteArray name = QSysInfo::machineHostName().toLatin1();
    name.removeIf([](char c) {
        return !(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-');
    });
    return name.isEmpty() ? QByteArray("localhost") : name;
}

QString MailEnvelope::MakeMessageId(const MailAddress& sender, const QByteArray& seed) {
    const QByteArray own =
        sender.address.mid(sender.address.lastIndexOf(QLatin1Char('@')) + 1).trimmed().toLatin1();
    const QByteArray domain =
        sender.address.contains(QLatin1Char('@')) && isDomainName(own) ? own : LocalDomainName();
    QByteArray unique = seed;
    if (unique.isEmpty()) {
        unique = QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36);
        for (int i = 0; i < 2; ++i)
            unique += '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    } else {
        unique = QCryptographicHash::hash(sender.address.toUtf8() + '\n' + seed,
                                          QCryptographicHash::Sha256)
                     .toHex()
                     .left(32);
    }
    return QString::fromLatin1(unique + '@' + domain);
}

QByteArray MailEnvelope::ComposeMessage(const QDateTime& date) const {
    EnsureGMime();
    QByteArray text;
    text += field("From", mailboxes({sender}));
    text += field("To", mailboxes(m_to));
    if (!m_cc.isEmpty())
        text += field("Cc", mailboxes(m_cc));
    text += field("Subject", unstructured(subject));
    text += field("Date", {dateText(date)});
    const QString id = messageId.isEmpty() ? MakeMessageId(sender) : messageId;
    text += field("Message-ID", {'<' + oneLine(id).toUtf8() + '>'});
    text += field("X-Mailer", unstructured(mailer.trimmed()));
    text += "MIME-Version: 1.0\r\n";

    // The body part writes its own header lines and its content.
    const GPtr<GMimeObject> body = bodyPart(m_body, m_attachments);
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(body.get(), options, out.get());
    g_mime_format_options_free(options);
    return text + ReadStream(out.get());
}
