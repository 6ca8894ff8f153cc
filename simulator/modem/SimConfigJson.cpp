/*
 * Turns a JSON object into modem settings, all or nothing. The file loader reads the text and
 * hands it to the string loader, which offers each key first to the reader for single values and
 * then, if that does not know it, to the reader for lists and maps. Both write into a working copy
 * of the caller's settings, and the copy replaces them only when the whole object has been
 * accepted. The first unknown key or bad value ends the load with a message that names the key.
 */
#include "simulator/modem/SimConfigJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace k470::sim::modem {

namespace {
// Names must match exactly, case included: "Busy" is found, "busy" is not. Without a match `o`
// keeps its value and the caller reports the key as bad.
bool dialFrom(const QString& s, DialOutcome& o) {
    static const std::pair<const char*, DialOutcome> t[] = {{"Fax", DialOutcome::Fax},
                                                            {"Busy", DialOutcome::Busy},
                                                            {"NoDialtone", DialOutcome::NoDialtone},
                                                            {"NoAnswer", DialOutcome::NoAnswer},
                                                            {"NoCarrier", DialOutcome::NoCarrier},
                                                            {"Voice", DialOutcome::Voice},
                                                            {"VCon", DialOutcome::VCon},
                                                            {"Error", DialOutcome::Error},
                                                            {"Silent", DialOutcome::Silent}};
    for (const auto& [n, v] : t)
        if (s == QLatin1String(n)) {
            o = v;
            return true;
        }
    return false;
}

bool replyFrom(const QString& s, PageReply& r) {
    static const std::pair<const char*, PageReply> t[] = {
        {"MCF", PageReply::MCF}, {"RTN", PageReply::RTN},   {"RTP", PageReply::RTP}, {"PIN", PageReply::PIN},
        {"PIP", PageReply::PIP}, {"None", PageReply::None}, {"DCN", PageReply::DCN}};
    for (const auto& [n, v] : t)
        if (s == QLatin1String(n)) {
            r = v;
            return true;
        }
    return false;
}

// Unknown lets loadSimConfig try the next reader; Bad ends the load, so a known key with a wrong
// value is not reported as an unknown one.
enum class KeyRead { Unknown, Ok, Bad };

// A key whose value is a number, a flag or a text.
KeyRead readScalarKey(const std::string& k, const QJsonValue& v, SimConfig& c) {
    // The cast goes to the type of the field it is given, so one lambda serves all numeric
    // settings; an integer field drops the fraction, as 2.7 becomes 2.
    auto num = [&](auto& field) {
        if (!v.isDouble()) return KeyRead::Bad;
        field = static_cast<std::remove_reference_t<decltype(field)>>(v.toDouble());
        return KeyRead::Ok;
    };
    auto flag = [&](bool& field) {
        if (!v.isBool()) return KeyRead::Bad;
        field = v.toBool();
        return KeyRead::Ok;
    };
    auto text = [&](std::string& field) {
        if (!v.isString()) return KeyRead::Bad;
        field = v.toString().toStdString();
        return KeyRead::Ok;
    };
    if (k == "fclassList") return text(c.fclassList);
    if (k == "modList") return text(c.modList);
    if (k == "csi") return text(c.csi);
    if (k == "ringMs") return num(c.ringMs);
    if (k == "cmdDelayMs") return num(c.cmdDelayMs);
    if (k == "guardMs") return num(c.guardMs);
    if (k == "s7Ms") return num(c.s7Ms);
    if (k == "frhNoCarrierMs") return num(c.frhNoCarrierMs);
    if (k == "trainMaxRate") return num(c.trainMaxRate);
    if (k == "xonDelayMs") return num(c.xonDelayMs);
    if (k == "stallAfterPageBytes") return num(c.stallAfterPageBytes);
    if (k == "fdtHangup") return num(c.fdtHangup);
    if (k == "csiTrailingBlanks") return num(c.csiTrailingBlanks);
    if (k == "flowXoffAt") return num(c.flowXoffAt);
    if (k == "flowXonAt") return num(c.flowXonAt);
    if (k == "csiQuoted") return flag(c.csiQuoted);
    if (k == "splitReplies") return flag(c.splitReplies);
    if (k == "realTiming") return flag(c.realTiming);
    if (k == "lenient") return flag(c.lenient);
    if (k == "noise") {
        if (text(c.noise) == KeyRead::Bad) return KeyRead::Bad;
        // Noise is line garbage only: no line ends, flow control or DLE, which mean something.
        for (const char ch : c.noise)
            if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\r' || ch == '\n' || ch == 0x10 || ch == 0x11 ||
                ch == 0x13)
                return KeyRead::Bad;
        return KeyRead::Ok;
    }
    if (k == "echo") return flag(c.echo);
    if (k == "silent") return flag(c.silent);
    if (k == "dcnAfterDcs") return flag(c.dcnAfterDcs);
    if (k == "fcErrorOnFrh") return flag(c.fcErrorOnFrh);
    if (k == "xonAfterConnect") return flag(c.xonAfterConnect);
    if (k == "noXon") return flag(c.noXon);
    if (k == "fpsUnsolicited") return flag(c.fpsUnsolicited);
    return KeyRead::Unknown;
}

// A list whose every element `read` accepts; Bad at the first it refuses.
template <class T, class Read>
KeyRead readList(const QJsonValue& v, std::vector<T>& field, Read read) {
    if (!v.isArray()) return KeyRead::Bad;
    // The list in the JSON replaces the one already in the settings instead of extending it, so an
    // empty array leaves an empty list.
    field.clear();
    for (const auto& e : v.toArray()) {
        T item{};
        if (!read(e, item)) return KeyRead::Bad;
        field.push_back(item);
    }
    return KeyRead::Ok;
}

// A key whose value is a list or a map.
KeyRead readListKey(const std::string& k, const QJsonValue& v, SimConfig& c) {
    if (k == "dis") {
        const QJsonArray a = v.toArray();
        // toArray() gives an empty array for any other type, and the size test refuses anything
        // but three numbers.
        if (!v.isArray() || a.size() != 3) return KeyRead::Bad;
        for (int i = 0; i < 3; ++i) {
            // The range is checked before the value is narrowed to a byte, where 256 would become
            // 0.
            if (!a[i].isDouble() || a[i].toInt() < 0 || a[i].toInt() > 255) return KeyRead::Bad;
            c.dis[i] = static_cast<uint8_t>(a[i].toInt());
        }
        return KeyRead::Ok;
    }
    if (k == "nsf")
        return readList(v, c.nsf, [](const QJsonValue& e, uint8_t& byte) {
            if (!e.isDouble() || e.toInt() < 0 || e.toInt() > 255) return false;
            byte = static_cast<uint8_t>(e.toInt());
            return true;
        });
    if (k == "badFcs")
        return readList(v, c.badFcs, [](const QJsonValue& e, std::string& frame) {
            // For a value that is no string toString() gives an empty text, so the type test in
            // the return decides, not the text.
            frame = e.toString().toStdString();
            return e.isString();
        });
    if (k == "garble") {
        if (!v.isObject()) return KeyRead::Bad;
        // QJsonObject hands out its keys in sorted order, and SimModem::result() lets the last
        // matching entry win. With "AT" and "AT+F" both given, AT+FCLASS? therefore gets the text
        // of "AT+F".
        c.garble.clear();
        const QJsonObject g = v.toObject();
        for (auto gi = g.begin(); gi != g.end(); ++gi) {
            if (!gi.value().isString()) return KeyRead::Bad;
            c.garble.emplace_back(gi.key().toStdString(), gi.value().toString().toStdString());
        }
        return KeyRead::Ok;
    }
    // An empty list is refused here, and a value that is no array as well, since toArray() turns
    // it into an empty one.
    if (k == "dialOutcomes")
        return v.toArray().isEmpty() ? KeyRead::Bad
                                     : readList(v, c.dialOutcomes, [](const QJsonValue& e, DialOutcome& d) {
                                           return dialFrom(e.toString(), d);
                                       });
    // An element that is no string becomes an empty text, which matches no name, so it is refused
    // without a type test.
    if (k == "pageReplies")
        return readList(v, c.pageReplies, [](const QJsonValue& e, PageReply& r) { return replyFrom(e.toString(), r); });
    return KeyRead::Unknown;
}
}  // namespace

bool loadSimConfig(const std::string& json, SimConfig& cfg, std::string& error) {
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &pe);
    // Well-formed JSON can still be an array, which has no parse error to report and gets its own
    // message.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        error = "configuration: " + (pe.error != QJsonParseError::NoError ? pe.errorString().toStdString()
                                                                          : std::string("not a JSON object"));
        return false;
    }
    // Keys that do not appear keep what the caller had in cfg, so a caller can set its own
    // defaults before the load; on failure cfg stays untouched.
    SimConfig c = cfg;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string k = it.key().toStdString();
        KeyRead read = readScalarKey(k, it.value(), c);
        if (read == KeyRead::Unknown) read = readListKey(k, it.value(), c);
        if (read == KeyRead::Unknown) {
            error = "configuration: unknown key \"" + k + "\"";
            return false;
        }
        if (read == KeyRead::Bad) {
            error = "configuration: bad value for \"" + k + "\"";
            return false;
        }
    }
    cfg = c;
    return true;
}

// The path goes into the message only when the file cannot be opened; errors in its content come
// from loadSimConfig without it.
bool loadSimConfigFile(const std::string& path, SimConfig& cfg, std::string& error) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        error = path + ": " + f.errorString().toStdString();
        return false;
    }
    return loadSimConfig(f.readAll().toStdString(), cfg, error);
}

}  // namespace k470::sim::modem
