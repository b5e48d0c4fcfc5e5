#include "mailer/proto/ReceivedMailParser.h"

#include "mailer/proto/GMimeSupport.h"
#include "mailer/proto/MailAddress.h"
#include "sync/records/MailStore.h"
#include "sync/records/UserFolders.h"

#include <QRegularExpression>
#include <optional>

using mailproto::EnsureGMime;
using mailproto::GPtr;
using mailproto::ReadStream;
using mailproto::ViewStream;

namespace {

// The display name of a part kept as it arrived (text, HTML, a nested
// multipart): the handheld shows these as one kind of file.
const QString kPlainPartName = QStringLiteral("att1.htm");

int classOf(GMimeContentEncoding encoding) {
    if (encoding == GMIME_CONTENT_ENCODING_BASE64)
        return 1;
    if (encoding == GMIME_CONTENT_ENCODING_UUENCODE)
        return 2;
    return 0;
}

// A file name from outside as a bare name: no folder part (it only names the
// attachment, it must never lead anywhere), no control characters.
QString bareFileName(const QString& name) {
    QString bare =
        name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    bare.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    // "*" separates the items of a stored attachment list.
    bare.replace(QLatin1Char('*'), QLatin1Char('_'));
    return bare.trimmed();
}

// A header field's value when one blank follows its colon, as the mailbox
// has always read them; folded lines are joined (unfolded) into one.
std::optional<QString> fieldValue(GMimeHeader* header) {
    const char* raw = g_mime_header_get_raw_value(header);
    if (!raw || raw[0] != ' ')
        return std::nullopt;
    QByteArray value(raw + 1);
    while (value.endsWith('\n') || value.endsWith('\r'))
        value.chop(1);
    static const QRegularExpression fold(QStringLiteral("\r?\n(?=[ \t])"));
    return DecodeMailText(value).remove(fold);
}

// An unstructured field's text with its encoded words (RFC 2047) decoded.
QString decodedText(const QString& value) {
    if (!value.contains(QStringLiteral("=?")))
        return value;
    const QByteArray bytes = value.toUtf8();
    char* decoded = g_mime_utils_header_decode_text(nullptr, bytes.constData());
    const QString text = QString::fromUtf8(decoded);
    g_free(decoded);
    return text;
}

// The charset a part's raw content is in, where its raw content is its text:
// a text part that is not transfer-encoded (quoted-printable, base64 and
// uuencoded content is ASCII as it stands, and stays as it arrived). Empty
// for any other part, whose 8-bit bytes then read as UTF-8 or Windows-1252.
QByteArray rawTextCharset(GMimeObject* object, bool plainOnly) {
    if (!object || !GMIME_IS_PART(object))
        return QByteArray();
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type || !g_mime_content_type_is_type(type, "text", plainOnly ? "plain" : "*"))
        return QByteArray();
    switch (g_mime_part_get_content_encoding(GMIME_PART(object))) {
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY:
        break;
    default:
        return QByteArray();
    }
    const char* charset = g_mime_content_type_get_parameter(type, "charset");
    return charset ? QByteArray(charset) : QByteArray();
}

bool hasUuencodeBeginLine(const QByteArray& content) {
    static const QRegularExpression begin(
        QStringLiteral("^\\s*begin[ \t]+\\S{1,5}[ \t]+[^\r\n]*\r?\n"));
    return begin.match(QString::fromLatin1(content.left(1024))).hasMatch();
}

// A part's content as it arrived, transfer encoding and all.
QByteArray rawContent(GMimeObject* object) {
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
        return content ? ReadStream(g_mime_data_wrapper_get_stream(content)) : QByteArray();
    }
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_content_to_stream(object, options, stream.get());
    g_mime_format_options_free(options);
    return ReadStream(stream.get());
}

// The part's content decoded into a stream in memory; null when it has none.
GPtr<GMimeStream> decodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return nullptr;
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    return stream;
}

} // namespace

int ClassifyTransferEncoding(const QString& value) {
    EnsureGMime();
    const QByteArray token = value.trimmed().toLatin1();
    return token.isEmpty() ? 0 : classOf(g_mime_content_encoding_from_string(token.constData()));
}

int ClassifyDisposition(const QString& value, QString& name) {
    if (value.trimmed().isEmpty())
        return 0;
    EnsureGMime();
    const QByteArray bytes = value.toUtf8();
    GPtr<GMimeContentDisposition> disposition(
        g_mime_content_disposition_parse(nullptr, bytes.constData()));
    if (!disposition || !g_mime_content_disposition_is_attachment(disposition.get()))
        return 0;
    const char* fileName = g_mime_content_disposition_get_parameter(disposition.get(), "filename");
    name = fileName ? bareFileName(QString::fromUtf8(fileName)) : QString();
    return 1;
}

QString NormaliseAddressList(const QString& value) {
    if (!value.contains(QLatin1Char('@')))
        return value;
    EnsureGMime();
    QStringList entries;
    for (const QString& entry : SplitAddressEntries(value)) {
        // A name and an address in angle brackets stay as the sender wrote
        // them, quotes included, unless the name needs its encoded words
        // decoded to be read.
        if (entry.contains(QLatin1Char('<')) && !entry.contains(QStringLiteral("=?"))) {
            entries.append(entry);
            continue;
        }
        const QByteArray bytes = entry.toUtf8();
        GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, bytes.constData()));
        InternetAddress* address = list && internet_address_list_length(list.get()) == 1
                                       ? internet_address_list_get_address(list.get(), 0)
                                       : nullptr;
        if (!address || !INTERNET_ADDRESS_IS_MAILBOX(address)) {
            entries.append(entry.contains(QLatin1Char('<'))
                               ? entry
                               : QLatin1Char('<') + entry + QLatin1Char('>'));
            continue;
        }
        entries.append(
            StoredAddressForm({QString::fromUtf8(internet_address_get_name(address)).trimmed(),
                               QString::fromUtf8(internet_address_mailbox_get_addr(
                                   INTERNET_ADDRESS_MAILBOX(address)))}));
    }
    return entries.isEmpty() ? value : entries.join(QStringLiteral(", "));
}

QString MakeAttachmentName(quint32 recordId, int part) {
    return QStringLiteral("%1.%2")
        .arg(recordId, 8, 16, QLatin1Char('0'))
        .arg(part, 3, 16, QLatin1Char('0'));
}

ReceivedMailParser::ReceivedMailParser(QString userFolder, QString userPath)
    : m_userFolder(std::move(userFolder)), m_userPath(std::move(userPath)) {
}

int ReceivedMailParser::ParseReceivedMail(const QByteArray& text, quint32 recordId) {
    m_sender.clear();
    m_receivers.clear();
    m_copyReceivers.clear();
    m_subject.clear();
    m_partNames.clear();
    m_bodyWritten = false;
    const qsizetype headerEnd = text.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return 1;

    EnsureGMime();
    const mailproto::BorrowedStream stream(text);
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));

    if (message) {
        GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
        for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
            GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
            const QByteArray name = QByteArray(g_mime_header_get_name(header)).toUpper();
            QString* target = name == "FROM"      ? &m_sender
                              : name == "TO"      ? &m_receivers
                              : name == "CC"      ? &m_copyReceivers
                              : name == "SUBJECT" ? &m_subject
                                                  : nullptr;
            const std::optional<QString> value = target ? fieldValue(header) : std::nullopt;
            if (value)
                *target = name == "SUBJECT" ? decodedText(*value) : NormaliseAddressList(*value);
        }
    }

    const QString bodyName = EmailBodyFileName(recordId);
    GMimeObject* top = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
    GMimeMultipart* multipart =
        top && GMIME_IS_MULTIPART(top) && g_mime_multipart_get_count(GMIME_MULTIPART(top)) > 0
            ? GMIME_MULTIPART(top)
            : nullptr;
    if (!multipart) {
        // No separator found (or no multipart at all): the whole text after
        // the headers is the body, in UTF-8 as every body file is, written
        // from the text itself when it is that already (no copy).
        qsizetype length = text.size() - headerEnd - 4;
        if (text.endsWith("\r\n") && length >= 2)
            length -= 2;
        m_bodyWritten = writeFile(
            bodyName,
            mailproto::TextToUtf8(QByteArray::fromRawData(text.constData() + headerEnd + 4, length),
                                  rawTextCharset(top, false)));
        return 0;
    }

    m_bodyWritten = writeFile(bodyName, QByteArray());
    // Text after a blank line in the preamble is kept as a part of its own,
    // as the mailbox has always shown it.
    const QByteArray prologue(
        g_mime_multipart_get_prologue(multipart) ? g_mime_multipart_get_prologue(multipart) : "");
    // GMime hands the preamble over with bare LF line ends; mail text has CR LF.
    static const QRegularExpression blankLine(QStringLiteral("\r?\n\r?\n"));
    const QRegularExpressionMatch blank = blankLine.match(QString::fromLatin1(prologue));
    if (blank.hasMatch()) {
        QByteArray kept = prologue.mid(blank.capturedEnd());
        kept.replace("\r\n", "\n").replace("\n", "\r\n");
        writePart(recordId, kept, kPlainPartName);
    }

    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
        GMimeObject* object = g_mime_multipart_get_part(multipart, i);
        GMimePart* part = GMIME_IS_PART(object) ? GMIME_PART(object) : nullptr;
        const int encoding = part ? classOf(g_mime_part_get_content_encoding(part)) : 0;
        if (encoding == 0) {
            // Plain text in UTF-8 like a body; any other part (HTML, which
            // may name its charset inside) as it arrived.
            const QByteArray charset = rawTextCharset(object, true);
            const QByteArray content = rawContent(object);
            writePart(recordId,
                      object && g_mime_content_type_is_type(g_mime_object_get_content_type(object),
                                                            "text", "plain")
                          ? mailproto::TextToUtf8(content, charset)
                          : content,
                      kPlainPartName);
            continue;
        }
        if (encoding == 2 && !hasUuencodeBeginLine(rawContent(object)))
            continue;
        QString name;
        const char* disposition = g_mime_object_get_header(object, "Content-Disposition");
        if (!disposition || !ClassifyDisposition(QString::fromUtf8(disposition), name) ||
            name.isEmpty()) {
            const char* fileName = g_mime_part_get_filename(part);
            name = fileName ? bareFileName(QString::fromUtf8(fileName)) : QString();
        }
        if (name.isEmpty())
            name = MakeAttachmentName(recordId, m_partCounter);
        // Written straight from the decoded stream, which outlives the write.
        const GPtr<GMimeStream> decoded = decodedContent(part);
        writePart(recordId, decoded ? ViewStream(decoded.get()) : QByteArray(), name);
    }
    return 0;
}

void ReceivedMailParser::writePart(quint32 recordId, const QByteArray& bytes,
                                   const QString& displayName) {
    const int number = m_partCounter++;
    if (writeFile(MakeAttachmentName(recordId, number), bytes))
        m_partNames.append(m_userPath + QStringLiteral("Email\\") + displayName);
}

bool ReceivedMailParser::writeFile(const QString& name, const QByteArray& bytes) {
    const QString folder = EmailBodyFolder(m_userFolder);
    return m_batch ? WriteFileInFolder(folder, name, bytes, *m_batch)
                   : WriteFileInFolder(folder, name, bytes);
}
