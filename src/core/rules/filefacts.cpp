#include "core/rules/filefacts.h"

#include "core/paths.h"
#include "core/posixio.h"
#include "core/textbytes.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <exiv2/exiv2.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most of a file the date's read takes, and what it reads first to learn whether the file is a
// photo at all (a page costs no more than a few bytes, and a small photo is read whole).
constexpr qsizetype headSize = 64 * 1024;
constexpr qsizetype firstLook = 4096;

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

// The day of "2015:03:07 10:11:12" (the time may be missing). No time zone comes into it: the camera
// wrote its own local time.
QDate parseExifDate(const char *text)
{
    const auto digits = [&](int at, int count) {
        int n = 0;
        for (int i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    if (std::strlen(text) < 10 || text[4] != ':' || text[7] != ':')
        return {};
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31)
        return {}; // "0000:00:00 00:00:00" is what cameras write for none
    return QDate(year, month, day); // invalid for a day the month does not have
}

QDate dateOf(const Exiv2::ExifData &exif)
{
    // Made once: a key is parsed against the library's tag tables.
    static const Exiv2::ExifKey keys[] = {Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"),
                                          Exiv2::ExifKey("Exif.Image.DateTimeOriginal")};
    for (const Exiv2::ExifKey &key : keys) {
        const auto it = exif.findKey(key);
        if (it != exif.end()) {
            // The ASCII bytes as they stand (toString() would go through a stream).
            const Exiv2::Value &value = it->value();
            char text[32] = {};
            if (value.typeId() != Exiv2::asciiString || value.size() <= 0 || value.size() >= long(sizeof text))
                continue;
            value.copy(reinterpret_cast<Exiv2::byte *>(text), Exiv2::littleEndian);
            const QDate date = parseExifDate(text);
            if (date.isValid())
                return date;
        }
    }
    return {};
}

// A JPEG's EXIF segment, found in its head; the library decodes it. (The library's own reader wants
// the whole header up to the image data, which may lie past the head.)
QDate jpegDate(const QByteArray &head)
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

QDate exifDateTaken(const QByteArray &head)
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

QDate FileFacts::date()
{
    if (m_date)
        return *m_date;
    look();
    m_date = QDate();
    if (!m_exists)
        return *m_date;
    if (!m_folder && m_size > 0) {
        // Only a file of a format that carries EXIF is read past its first page, and never a link.
        const QByteArray item = withoutTrailingSlashes(m_path);
        FileDescriptor fd(::open(item.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat st;
        if (fd.isValid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            const qint64 most = qMin<qint64>(headSize, st.st_size);
            QByteArray head(qMin<qint64>(firstLook, most), Qt::Uninitialized);
            const ssize_t got = ::pread(fd.get(), head.data(), size_t(head.size()), 0);
            if (got > 0) {
                m_dateBytesRead += got;
                head.truncate(got);
                if (photoFormat(head) != Format::None) {
                    if (got == firstLook && most > got) {
                        head.resize(most);
                        const ssize_t more = ::pread(fd.get(), head.data() + got, size_t(most - got), got);
                        m_dateBytesRead += qMax<ssize_t>(more, 0);
                        head.truncate(got + qMax<ssize_t>(more, 0));
                    }
                    *m_date = exifDateTaken(head);
                }
            }
        }
    }
    if (!m_date->isValid()) {
        // localtime_r, unlike a QDateTime in local time, does not look at the zone's file every time.
        const time_t when = time_t(m_mtime);
        struct tm local;
        if (::localtime_r(&when, &local))
            *m_date = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    }
    return *m_date;
}
