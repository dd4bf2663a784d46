#include "core/rules/filefacts.h"

#include "core/paths.h"
#include "core/posixio.h"
#include "core/textbytes.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QTimeZone>

#include <exiv2/exiv2.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most of a file the date's read takes.
constexpr qsizetype headSize = 64 * 1024;

void quietExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Its warnings about damaged files are no concern of ours: a file without a date has its mtime.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(); // once, before any thread reads an image
        Exiv2::enableBMFF(true);        // HEIC and AVIF
    });
}

// "2015:03:07 10:11:12" (the seconds and what follows may be missing), taken as local time.
QDateTime parseExifDate(const std::string &text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const int got = std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second);
    if (got < 3 || year < 1 || month < 1 || month > 12 || day < 1 || day > 31)
        return {}; // "0000:00:00 00:00:00" is what cameras write for none
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    return QDateTime(date, QTime(got >= 5 ? hour : 0, got >= 5 ? minute : 0, got >= 6 ? second : 0));
}

QDateTime dateOf(const Exiv2::ExifData &exif)
{
    for (const char *key : {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTimeOriginal"}) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it != exif.end()) {
            const QDateTime date = parseExifDate(it->toString());
            if (date.isValid())
                return date;
        }
    }
    return {};
}

// A JPEG's EXIF segment, found in its head; the library decodes it. (The library's own reader wants
// the whole header up to the image data, which may lie past the head.)
QDateTime jpegDate(const QByteArray &head)
{
    const auto *data = reinterpret_cast<const unsigned char *>(head.constData());
    const qsizetype size = head.size();
    qsizetype at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const unsigned char marker = data[at + 1];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2; // no length
            continue;
        }
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            break; // the image data: no EXIF segment before it
        const qsizetype length = (qsizetype(data[at + 2]) << 8) | data[at + 3];
        if (length < 2)
            break;
        const qsizetype body = at + 4;
        if (marker == 0xE1 && body + 6 <= size && std::memcmp(data + body, "Exif\0\0", 6) == 0) {
            const qsizetype end = std::min(size, at + 2 + length);
            if (end <= body + 6)
                break;
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, data + body + 6, uint32_t(end - body - 6));
            return dateOf(exif);
        }
        at += 2 + length;
    }
    return {};
}

bool startsWith(const QByteArray &head, qsizetype at, QByteArrayView magic)
{
    return head.size() >= at + magic.size() && QByteArrayView(head).sliced(at, magic.size()) == magic;
}

// Whether the file's first bytes are those of a format that can carry EXIF.
enum class Format { None, Jpeg, Other };
Format photoFormat(const QByteArray &head)
{
    if (startsWith(head, 0, "\xFF\xD8\xFF"))
        return Format::Jpeg;
    if (startsWith(head, 0, "II*\0") || startsWith(head, 0, "MM\0*") || // TIFF and the raw formats on it
        startsWith(head, 0, "IIRO") || startsWith(head, 0, "IIRS") || startsWith(head, 0, "IIU\0") || // ORF, RW2
        startsWith(head, 0, "FUJIFILMCCD-RAW") || startsWith(head, 4, "ftyp") ||                     // RAF, HEIC, AVIF, CR3
        startsWith(head, 0, "\x89PNG\r\n\x1A\n") || (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP")))
        return Format::Other;
    return Format::None;
}

} // namespace

QDateTime exifDateTaken(const QByteArray &head)
{
    const Format format = photoFormat(head);
    if (format == Format::None)
        return {};
    quietExiv2();
    try {
        if (format == Format::Jpeg)
            return jpegDate(head);
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(head.constData()), long(head.size()));
        if (!image.get())
            return {};
        image->readMetadata();
        return dateOf(image->exifData());
    } catch (const std::exception &) {
        return {}; // damaged, or its EXIF lies past the head: the modification time stands in
    }
}

std::pair<QString, QString> splitExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.first(dot), name.sliced(dot + 1).toLower()};
}

FileFacts::FileFacts(QByteArray path)
    : m_path(std::move(path))
{}

void FileFacts::look()
{
    if (m_looked)
        return;
    m_looked = true;
    const QByteArray item = withoutTrailingSlashes(m_path);
    struct stat &st = m_stat;
    if (item.contains('\0') || ::lstat(item.constData(), &st) != 0)
        return;
    m_exists = true;
    m_folder = S_ISDIR(st.st_mode);
    m_size = st.st_size;
    m_mtime = st.st_mtim.tv_sec;
    m_mtimeNsec = st.st_mtim.tv_nsec;
}

bool FileFacts::exists()
{
    look();
    return m_exists;
}

bool FileFacts::isFolder()
{
    look();
    return m_folder;
}

std::optional<qint64> FileFacts::size()
{
    look();
    if (!m_exists || m_folder)
        return std::nullopt;
    return m_size;
}

std::optional<qint64> FileFacts::modifiedAt()
{
    look();
    if (!m_exists)
        return std::nullopt;
    return m_mtime;
}

QString FileFacts::mimeType()
{
    if (!m_mime) {
        if (!exists()) {
            m_mime = QString();
        } else {
            static const QMimeDatabase database;
            m_mime = database.mimeTypeForFile(bytesToText(withoutTrailingSlashes(m_path))).name();
        }
    }
    return *m_mime;
}

bool FileFacts::hasType(const QString &type)
{
    const QString name = mimeType();
    if (name.isEmpty())
        return false;
    if (type.endsWith(QLatin1String("/*")))
        return name.startsWith(QStringView(type).chopped(1));
    if (name == type)
        return true;
    static const QMimeDatabase database;
    return database.mimeTypeForName(name).inherits(type);
}

QDateTime FileFacts::date()
{
    if (m_date)
        return *m_date;
    look();
    m_date = QDateTime();
    if (!m_exists)
        return *m_date;
    if (!m_folder && m_size > 0) {
        // Only a file of a format that carries EXIF is read past its first bytes, and never a link.
        const QByteArray item = withoutTrailingSlashes(m_path);
        FileDescriptor fd(::open(item.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat st;
        if (fd.isValid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            QByteArray head(qMin<qint64>(headSize, st.st_size), Qt::Uninitialized);
            ssize_t got = ::pread(fd.get(), head.data(), qMin<qsizetype>(64, head.size()), 0);
            if (got > 0) {
                m_dateBytesRead += got;
                head.truncate(got);
                if (photoFormat(head) != Format::None && st.st_size > got) {
                    head.resize(qMin<qint64>(headSize, st.st_size));
                    const ssize_t more = ::pread(fd.get(), head.data() + got, size_t(head.size() - got), got);
                    if (more > 0) {
                        m_dateBytesRead += more;
                        head.truncate(got + more);
                    } else {
                        head.truncate(got);
                    }
                }
                *m_date = exifDateTaken(head);
            }
        }
    }
    if (!m_date->isValid())
        *m_date = QDateTime::fromSecsSinceEpoch(m_mtime);
    return *m_date;
}
