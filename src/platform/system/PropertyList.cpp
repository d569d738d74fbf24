/*
 * Parses property-list bytes with libplist and copies the tree into Qt values. fromData() chooses
 * the binary or XML parser, then toVariant() descends recursively through arrays and dictionaries.
 * The result shares no memory with the parsed tree, which is freed when fromData() returns.
 */
#include "platform/system/PropertyList.h"

#include <QDateTime>
#include <QFile>

#include <plist/plist++.h>

#include <cstdlib>
#include <memory>

namespace {

// Seconds between 1970 and 2001, the epoch of property-list dates.
constexpr qint64 kPlistEpochOffset = 978307200;

// Walks the parsed tree through libplist's C interface: the C++ wrappers of libplist++ 2.2
// lose the elements of arrays nested in dictionaries.
QVariant toVariant(plist_t node)
{
    if (!node)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return qlonglong(int64_t(u)); // negative integers are kept as their two's complement
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING: {
        char *text = nullptr;
        // The library returns an allocated copy, which the caller must free.
        plist_get_string_val(node, &text);
        const QString s = QString::fromUtf8(text ? text : "");
        std::free(text);
        // A null QString never comes out, so an empty string in the list stays distinct from a
        // missing one.
        return s.isNull() ? QStringLiteral("") : s;
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray data(bytes, qsizetype(length));
        std::free(bytes);
        return data;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The sum is 64-bit: 1 s and 500000 µs give 978307201500 ms, half past the first second of
        // 2001 in UTC.
        return QDateTime::fromMSecsSinceEpoch((kPlistEpochOffset + sec) * 1000 + usec / 1000, Qt::UTC);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i)
            list.append(toVariant(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // A null key marks the end. Each key is a copy to free, but the value still belongs to the
        // tree. The map sorts by key, so the file's order is lost.
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value));
            std::free(key);
        }
        std::free(it);
        return map;
    }
    // Other node types become an invalid value, which still takes its place in the enclosing list
    // or map.
    default: return {};
    }
}

} // namespace

namespace PropertyList {

QVariant fromData(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    std::unique_ptr<PList::Structure> root;
    // Binary lists start with this signature; anything else is tried as XML.
    if (bytes.startsWith("bplist00"))
        root.reset(PList::Structure::FromBin(std::vector<char>(bytes.begin(), bytes.end())));
    else
        root.reset(PList::Structure::FromXml(bytes.toStdString()));
    return root ? toVariant(root->GetPlist()) : QVariant();
}

QVariant readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives the same invalid value as one that doesn't parse, so callers can't
    // tell them apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromData(file.readAll());
}

} // namespace PropertyList
