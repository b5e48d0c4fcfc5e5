#include "mailer/proto/MailEnvelope.h"

#include "mailer/proto/GMimeSupport.h"

#include <QRegularExpression>

using mailproto::EnsureGMime;
using mailproto::GPtr;
using mailproto::ReadStream;

namespace {

// A header value from a row or a file on one line: every run of CR and LF
// becomes one blank, so nothing can start a header of its own.
QByteArray oneLine(const QString& value) {
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    return QString(value).replace(breaks, QStringLiteral(" ")).toUtf8();
}

void addMailbox(GMimeMessage* message, GMimeAddressType type, const MailAddress& address) {
    const QByteArray name = oneLine(address.name);
    const QByteArray mailbox = oneLine(address.address);
    g_mime_message_add_mailbox(message, type, name.isEmpty() ? nullptr : name.constData(),
                               mailbox.constData());
}

} // namespace

QByteArray MailEnvelope::ComposeMessage(const QDateTime& date) const {
    EnsureGMime();
    GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    addMailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, sender);
    for (const MailAddress& address : m_to)
        addMailbox(message.get(), GMIME_ADDRESS_TYPE_TO, address);
    for (const MailAddress& address : m_cc)
        addMailbox(message.get(), GMIME_ADDRESS_TYPE_CC, address);
    g_mime_message_set_subject(message.get(), oneLine(subject).constData(), "utf-8");
    const QDate day = date.date();
    const QTime time = date.time();
    GTimeZone* zone = g_time_zone_new_offset(date.offsetFromUtc());
    GDateTime* dated = g_date_time_new(zone, day.year(), day.month(), day.day(), time.hour(),
                                       time.minute(), time.second());
    g_time_zone_unref(zone);
    if (dated) {
        g_mime_message_set_date(message.get(), dated);
        g_date_time_unref(dated);
    }
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "X-Mailer", oneLine(mailer).constData(),
                             "utf-8");

    // The body's line ends, whatever they were, become LF here and CR LF on
    // output; the text travels quoted-printable, so 8-bit text and long lines
    // arrive as written.
    static const QRegularExpression lineEnds(QStringLiteral("\r\n|\r"));
    const QByteArray body = QString(m_body).replace(lineEnds, QStringLiteral("\n")).toUtf8();
    GPtr<GMimeTextPart> text(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_text(text.get(), body.constData());
    g_mime_part_set_content_encoding(GMIME_PART(text.get()),
                                     GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);

    if (m_attachments.isEmpty()) {
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(text.get()));
    } else {
        GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(text.get()));
        for (const std::shared_ptr<const MailAttachment>& attachment : m_attachments) {
            GPtr<GMimePart> part(g_mime_part_new_with_type("application", "octet-stream"));
            g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
            g_mime_part_set_filename(part.get(), oneLine(attachment->name()).constData());
            GPtr<GMimeStream> data = mailproto::StreamOf(attachment->data());
            GPtr<GMimeDataWrapper> content(
                g_mime_data_wrapper_new_with_stream(data.get(), GMIME_CONTENT_ENCODING_DEFAULT));
            g_mime_part_set_content(part.get(), content.get());
            g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
            g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
        }
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
    }

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, out.get());
    g_mime_format_options_free(options);
    return ReadStream(out.get());
}
