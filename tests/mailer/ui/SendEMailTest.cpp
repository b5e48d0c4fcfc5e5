// SendEMail as an outside caller binds it: libMailrune.so loaded by name,
// the export looked up by name, one exchange against dovecot and aiosmtpd on
// the program folder that is the current directory.

#include "tests/mailer/rune/MailRunFixture.h"

#include <QFile>
#include <dlfcn.h>

using testing_support::DovecotServer;
using testing_support::SmtpSink;

namespace mailtest {
namespace {

TEST_F(MailExchangeTest, SendEMailBoundByNameReturnsTheNewMessageCount) {
    DovecotServer pop{kUser, kPassword, Mailbox()};
    SmtpSink smtp;
    StartServers(pop, smtp);
    ASSERT_FALSE(HasFatalFailure());
    AddOutbox(0x7ffffff0, QStringLiteral("a@example.org"), QStringLiteral("out"),
              QStringLiteral("body"));

    void* library = ::dlopen(KAVRI_MAILRUNE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    using Entry = int (*)();
    const auto sendEMail = reinterpret_cast<Entry>(::dlsym(library, "SendEMail"));
    ASSERT_NE(sendEMail, nullptr) << ::dlerror();
    // Nothing but the entries is exported: the library's own code cannot
    // be taken for a caller's, nor a caller's for its own.
    EXPECT_EQ(::dlsym(library, "_Z15RunMailExchangeRK7QStringP12MailProgress"), nullptr);

    // The caller's settings and its current folder, the program folder.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(program()));
    const int found = sendEMail();
    QDir::setCurrent(before);
    qputenv("XDG_CONFIG_HOME", config);

    EXPECT_EQ(found, 3);
    EXPECT_EQ(InboxIds().size(), 3);
    EXPECT_EQ(CategoryOf(0x7ffffff0), 3);
    EXPECT_EQ(smtp.received().size(), 1);
    // A second call finds nothing new.
    ASSERT_TRUE(QDir::setCurrent(program()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    EXPECT_EQ(sendEMail(), 0);
    QDir::setCurrent(before);
    qputenv("XDG_CONFIG_HOME", config);
    ::dlclose(library);
}

} // namespace
} // namespace mailtest
