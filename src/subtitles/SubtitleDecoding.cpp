#include "subtitles/SubtitleDecoding.h"

#include "platform/system/TextEncodings.h"

#include <array>

namespace {

// Score per byte value; every value not listed scores 0.
constexpr std::array<qint16, 256> makeCentralEuropeanScores()
{
    std::array<qint16, 256> s{};
    struct Entry {
        unsigned char byte;
        qint16 score;
    };
    constexpr Entry entries[] = {
        {0x41, 1026},  {0x42, 29},    {0x43, -1258}, {0x44, 539},   {0x45, -930},  {0x46, -652},  {0x47, -815},
        {0x48, -487},  {0x49, -2526}, {0x4A, -2161}, {0x4B, 146},   {0x4C, -956},  {0x4D, -914},  {0x4E, 1149},
        {0x4F, -102},  {0x50, 293},   {0x51, -2675}, {0x52, -923},  {0x53, -597},  {0x54, 339},   {0x55, 110},
        {0x56, 247},   {0x57, 9},     {0x59, 1024},  {0x5A, 1239},  {0x61, 1980},  {0x62, 1472},  {0x63, 1733},
        {0x64, -304},  {0x65, -4086}, {0x66, 273},   {0x67, 582},   {0x68, 333},   {0x69, 2479},  {0x6A, 1193},
        {0x6B, 5014},  {0x6C, -1039}, {0x6D, 1964},  {0x6E, -2025}, {0x6F, 1083},  {0x70, -154},  {0x71, -5000},
        {0x72, -1725}, {0x73, -4843}, {0x74, -366},  {0x75, -1850}, {0x76, -191},  {0x77, 1356},  {0x78, -2262},
        {0x79, 1648},  {0x7A, 1475},  {0x85, -458},  {0x8A, 300},   {0x8D, 300},   {0x8E, 601},   {0x92, -2247},
        {0x9A, 3667},  {0x9D, 3491},  {0x9E, 3567},  {0xAA, 1993},  {0xB6, 1472},  {0xBA, 5000},  {0xBC, 601},
        {0xBE, 1993},  {0xC1, 1083},  {0xC3, 672},   {0xC4, -458},  {0xC7, -458},  {0xC8, 1409},  {0xCE, 1645},
        {0xCF, 425},   {0xDE, 601},   {0xDF, -1123}, {0xE0, -1912}, {0xE1, 4259},  {0xE2, 2573},  {0xE3, 8866},
        {0xE4, 55},    {0xE7, -2247}, {0xE8, -831},  {0xE9, -3788}, {0xEA, -3043}, {0xED, 3412},  {0xEE, 2921},
        {0xEF, 1251},  {0xF2, 1377},  {0xF3, 520},   {0xF4, 1344},  {0xF6, -1123}, {0xF9, -1213}, {0xFA, 2208},
        {0xFB, -458},  {0xFC, -794},  {0xFD, 2636},  {0xFE, 3824},
    };
    for (const Entry &e : entries)
        s[e.byte] = e.score;
    return s;
}

constexpr std::array<qint16, 256> kCentralEuropeanScores = makeCentralEuropeanScores();

const QString kWindows1250 = QStringLiteral("windows-1250");

// Detections that settle the encoding whatever a few bad units say: a byte-order mark, UTF-8
// with far more valid sequences than bad bytes, and the statistics' UTF-16 and UTF-32 (whose
// zero-byte pattern no legacy text has).
bool isUnicodeDetection(const CharsetDetection &detection)
{
    return detection.rule == CharsetDetection::Rule::ByteOrderMark
        || detection.rule == CharsetDetection::Rule::MostlyUTF8
        || detection.charsetName.startsWith(QLatin1String("UTF-16"), Qt::CaseInsensitive)
        || detection.charsetName.startsWith(QLatin1String("UTF-32"), Qt::CaseInsensitive);
}

} // namespace

qint32 SubtitleDecoding::centralEuropeanScore(const QByteArray &bytes)
{
    // Wraps like the signed 32-bit sum it is; computed unsigned so the wrap is defined.
    quint32 sum = 0;
    for (const char c : bytes)
        sum += quint32(qint32(kCentralEuropeanScores[static_cast<unsigned char>(c)]));
    return qint32(sum);
}

bool SubtitleDecoding::decodeWithEncoding(const QByteArray &bytes, int encoding, QString *text)
{
    QString out;
    if (!TextEncodings::decode(bytes, encoding, &out))
        return false;
    if (out.startsWith(QChar(0xFEFF)))
        out.remove(0, 1);
    *text = out;
    return true;
}

SubtitleDecoding SubtitleDecoding::decode(const QByteArray &bytes, const QString &fileName)
{
    return decode(bytes, CharsetDetector::detect(bytes, fileName));
}

SubtitleDecoding SubtitleDecoding::decode(const QByteArray &bytes, const CharsetDetection &detection)
{
    SubtitleDecoding result;
    result.detection = detection;
    // The mark has told what it had to; the converter sees only the text after it.
    const QByteArray body = detection.bomLength > 0
        ? QByteArray::fromRawData(bytes.constData() + detection.bomLength, bytes.size() - detection.bomLength)
        : bytes;

    const bool centralEuropean = detection.charsetName == kWindows1250;
    int first = detection.encoding;
    int second = ASCII;
    if (centralEuropean) {
        first = (bytes.isEmpty() || centralEuropeanScore(bytes) <= 0) ? WindowsLatin1 : detection.encoding;
        second = first == WindowsLatin1 ? WindowsLatin2 : WindowsLatin1;
    }

    if (decodeWithEncoding(body, first, &result.text)) {
        result.decoded = true;
        result.decodedWith = first;
    } else if (isUnicodeDetection(detection) && first == detection.encoding
               && TextEncodings::decodeReplacingInvalid(body, first, &result.text)) {
        // The encoding is beyond doubt: a stray bad unit is replaced, not a reason to lose
        // the file.
        if (result.text.startsWith(QChar(0xFEFF)))
            result.text.remove(0, 1);
        result.decoded = true;
        result.decodedWith = first;
    } else if (decodeWithEncoding(body, second, &result.text)) {
        result.decoded = true;
        result.decodedWith = second;
    } else {
        result.text.clear();
    }

    if (!centralEuropean && detection.confidence >= ConfidenceThreshold)
        result.encodingUsed = detection.encoding;
    return result;
}
