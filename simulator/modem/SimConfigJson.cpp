#include "simulator/modem/SimConfigJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace k470::sim::modem {

namespace {
bool dialFrom(const QString& s, DialOutcome& o)
{
    static const std::pair<const char*, DialOutcome> t[] = {
        {"Fax", DialOutcome::Fax}, {"Busy", DialOutcome::Busy}, {"NoDialtone", DialOutcome::NoDialtone},
        {"NoAnswer", DialOutcome::NoAnswer}, {"NoCarrier", DialOutcome::NoCarrier}, {"Voice", DialOutcome::Voice},
        {"VCon", DialOutcome::VCon}, {"Error", DialOutcome::Error}, {"Silent", DialOutcome::Silent}};
    for (const auto& [n, v] : t)
        if (s == QLatin1String(n)) {
            o = v;
            return true;
        }
    return false;
}

bool replyFrom(const QString& s, PageReply& r)
{
    static const std::pair<const char*, PageReply> t[] = {{"MCF", PageReply::MCF}, {"RTN", PageReply::RTN},
                                                          {"RTP", PageReply::RTP}, {"PIN", PageReply::PIN},
                                                          {"PIP", PageReply::PIP}, {"None", PageReply::None},
                                                          {"DCN", PageReply::DCN}};
    for (const auto& [n, v] : t)
        if (s == QLatin1String(n)) {
            r = v;
            return true;
        }
    return false;
}
}  // namespace

bool loadSimConfig(const std::string& json, SimConfig& cfg, std::string& error)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        error = "configuration: " + (pe.error != QJsonParseError::NoError ? pe.errorString().toStdString()
                                                                           : std::string("not a JSON object"));
        return false;
    }
    SimConfig c = cfg;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string k = it.key().toStdString();
        const QJsonValue v = it.value();
        auto bad = [&] {
            error = "configuration: bad value for \"" + k + "\"";
            return false;
        };
        auto num = [&](auto& field) {
            if (!v.isDouble())
                return bad();
            field = static_cast<std::remove_reference_t<decltype(field)>>(v.toDouble());
            return true;
        };
        auto flag = [&](bool& field) {
            if (!v.isBool())
                return bad();
            field = v.toBool();
            return true;
        };
        auto text = [&](std::string& field) {
            if (!v.isString())
                return bad();
            field = v.toString().toStdString();
            return true;
        };
        bool ok = true;
        if (k == "fclassList") ok = text(c.fclassList);
        else if (k == "modList") ok = text(c.modList);
        else if (k == "csi") ok = text(c.csi);
        else if (k == "ringMs") ok = num(c.ringMs);
        else if (k == "cmdDelayMs") ok = num(c.cmdDelayMs);
        else if (k == "guardMs") ok = num(c.guardMs);
        else if (k == "s7Ms") ok = num(c.s7Ms);
        else if (k == "frhNoCarrierMs") ok = num(c.frhNoCarrierMs);
        else if (k == "trainMaxRate") ok = num(c.trainMaxRate);
        else if (k == "xonDelayMs") ok = num(c.xonDelayMs);
        else if (k == "stallAfterPageBytes") ok = num(c.stallAfterPageBytes);
        else if (k == "fdtHangup") ok = num(c.fdtHangup);
        else if (k == "csiTrailingBlanks") ok = num(c.csiTrailingBlanks);
        else if (k == "flowXoffAt") ok = num(c.flowXoffAt);
        else if (k == "flowXonAt") ok = num(c.flowXonAt);
        else if (k == "csiQuoted") ok = flag(c.csiQuoted);
        else if (k == "splitReplies") ok = flag(c.splitReplies);
        else if (k == "realTiming") ok = flag(c.realTiming);
        else if (k == "lenient") ok = flag(c.lenient);
        else if (k == "noise") {
            ok = text(c.noise);
            // Noise is line garbage only: no line ends, flow control or DLE, which mean something.
            for (const char ch : c.noise)
                if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\r' || ch == '\n' || ch == 0x10 || ch == 0x11 ||
                    ch == 0x13)
                    return bad();
        }
        else if (k == "echo") ok = flag(c.echo);
        else if (k == "silent") ok = flag(c.silent);
        else if (k == "dcnAfterDcs") ok = flag(c.dcnAfterDcs);
        else if (k == "fcErrorOnFrh") ok = flag(c.fcErrorOnFrh);
        else if (k == "xonAfterConnect") ok = flag(c.xonAfterConnect);
        else if (k == "noXon") ok = flag(c.noXon);
        else if (k == "fpsUnsolicited") ok = flag(c.fpsUnsolicited);
        else if (k == "dis") {
            const QJsonArray a = v.toArray();
            if (!v.isArray() || a.size() != 3)
                return bad();
            for (int i = 0; i < 3; ++i) {
                if (!a[i].isDouble() || a[i].toInt() < 0 || a[i].toInt() > 255)
                    return bad();
                c.dis[i] = static_cast<uint8_t>(a[i].toInt());
            }
        } else if (k == "nsf") {
            if (!v.isArray())
                return bad();
            c.nsf.clear();
            for (const auto& e : v.toArray()) {
                if (!e.isDouble() || e.toInt() < 0 || e.toInt() > 255)
                    return bad();
                c.nsf.push_back(static_cast<uint8_t>(e.toInt()));
            }
        } else if (k == "badFcs") {
            if (!v.isArray())
                return bad();
            c.badFcs.clear();
            for (const auto& e : v.toArray()) {
                if (!e.isString())
                    return bad();
                c.badFcs.push_back(e.toString().toStdString());
            }
        } else if (k == "garble") {
            if (!v.isObject())
                return bad();
            c.garble.clear();
            const QJsonObject g = v.toObject();
            for (auto gi = g.begin(); gi != g.end(); ++gi) {
                if (!gi.value().isString())
                    return bad();
                c.garble.emplace_back(gi.key().toStdString(), gi.value().toString().toStdString());
            }
        } else if (k == "dialOutcomes") {
            if (!v.isArray() || v.toArray().isEmpty())
                return bad();
            c.dialOutcomes.clear();
            for (const auto& e : v.toArray()) {
                DialOutcome d{};
                if (!dialFrom(e.toString(), d))
                    return bad();
                c.dialOutcomes.push_back(d);
            }
        } else if (k == "pageReplies") {
            if (!v.isArray())
                return bad();
            c.pageReplies.clear();
            for (const auto& e : v.toArray()) {
                PageReply r{};
                if (!replyFrom(e.toString(), r))
                    return bad();
                c.pageReplies.push_back(r);
            }
        } else {
            error = "configuration: unknown key \"" + k + "\"";
            return false;
        }
        if (!ok)
            return false;
    }
    cfg = c;
    return true;
}

bool loadSimConfigFile(const std::string& path, SimConfig& cfg, std::string& error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        error = path + ": " + f.errorString().toStdString();
        return false;
    }
    return loadSimConfig(f.readAll().toStdString(), cfg, error);
}

}  // namespace k470::sim::modem
