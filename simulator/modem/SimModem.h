#pragma once
// The simulated fax modem: an I/O-free core that answers AT commands of fax classes 1, 2 and 2.0
// and plays the receiving fax machine behind them. Bytes from the DTE go in with onBytes(), its
// own delays run through onTimer(), and what it says to the DTE is taken with takeOutput(). Every
// command, result, frame and page is written to a transcript, with a list of protocol violations
// the DTE committed. Faults are scripted through SimConfig.

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace k470::sim::modem {

enum class DialOutcome { Fax, Busy, NoDialtone, NoAnswer, NoCarrier, Voice, VCon, Error, Silent };
// What the receiver answers after a page: MCF, RTN, RTP, PIN, PIP, nothing (lost line), DCN.
enum class PageReply { MCF, RTN, RTP, PIN, PIP, None, DCN };

struct SimConfig {
    std::string fclassList = "0,1,2,2.0";
    std::string modList = "24,48,72,73,74,96,97,98,121,122,145,146";
    std::vector<DialOutcome> dialOutcomes = {DialOutcome::Fax};  // one per dial; the last repeats
    uint32_t ringMs = 3000;
    uint32_t cmdDelayMs = 5;
    uint32_t guardMs = 900;
    uint32_t s7Ms = 45000;
    int64_t frhNoCarrierMs = 4000;  // < 0: never
    bool echo = true;               // E1 at power-up
    bool silent = false;            // answers nothing at all
    std::string csi = "REMOTE ID";
    uint8_t dis[3] = {0x00, 0x4E, 0x00};
    int trainMaxRate = 14400;
    std::vector<PageReply> pageReplies;  // per page; the last repeats; empty: MCF
    bool dcnAfterDcs = false;            // DCN instead of CFR
    bool fcErrorOnFrh = false;
    bool xonAfterConnect = false;  // class 1
    bool noXon = false;            // class 2
    uint32_t xonDelayMs = 20;
    bool fpsUnsolicited = false;
    int64_t stallAfterPageBytes = -1;  // stop reading after this many page bytes
    int fdtHangup = -1;                // class 2: AT+FDT answered by +FHNG:<code> and ERROR
    // The final result of a command that begins with .first comes out as .second ("OKK", "0K").
    std::vector<std::pair<std::string, std::string>> garble;
    // Frames (by name: "CSI", "DIS", "CFR", "MCF", ...) whose next delivery carries a broken FCS;
    // the modem then ends it with ERROR. Each entry hits one frame.
    std::vector<std::string> badFcs;
    std::vector<uint8_t> nsf;   // class 1: an NSF with these octets opens the answer
    bool csiQuoted = true;      // classes 2, 2.0: +FCSI:"ID" or +FCSI:ID
    int csiTrailingBlanks = 0;  // blanks after the ID inside the report
    bool splitReplies = false;  // every byte to the DTE in its own write, 1 ms apart
    std::string noise;          // control bytes put before every result and report line
    // The modem's transmit buffer during page and TCF data: with realTiming it empties at the
    // modulation rate and the final OK waits for it; XOFF when it holds flowXoffAt bytes, XON
    // when it is down to flowXonAt (-1: no flow control).
    bool realTiming = false;
    int64_t flowXoffAt = -1;
    int64_t flowXonAt = -1;
    bool lenient = false;  // unknown basic commands answered OK instead of ERROR
};

struct SimPage {
    int number = 0;
    std::vector<uint8_t> data;  // un-stuffed
    bool fine = false;
    bool wide = false;
    int rate = 0;
    int rows = 0;  // coded rows (EOL-delimited lines holding data)
};

// One transcript entry: when, which way ('>' from the DTE, '<' to it, ' ' a remark), the decoded
// text and the bytes as they were on the line (empty for page and TCF data, kept in pages).
struct SimEntry {
    uint64_t ms = 0;
    char dir = ' ';
    std::string text;
    std::vector<uint8_t> raw;
};

struct SimTranscript {
    std::vector<SimEntry> entries;
    std::vector<std::string> lines;     // "> command", "< result", "> frame ...", "< frame ..."
    std::vector<std::string> commands;  // every AT command line as received
    std::vector<std::string> violations;
    std::vector<SimPage> pages;
    std::vector<std::size_t> tcfLengths;
    int xoffs = 0;  // XOFFs the modem sent
    std::string remoteTsi;
    // The decoded lines and violations, without times or bytes: the form golden files keep.
    std::string toText() const;
    // Every entry with its time (s.ms) and its bytes in hex.
    std::string toTimedText() const;
};

// Rows in a coded page: each EOL followed by line data counts one.
int countCodedRows(std::span<const uint8_t> code);
// CRC-16 of an HDLC frame (X.25 polynomial, reflected, init and final xor 0xFFFF).
uint16_t hdlcFcs(std::span<const uint8_t> bytes);

class SimModem {
public:
    explicit SimModem(SimConfig cfg = {});

    void onBytes(std::span<const uint8_t> bytes, uint64_t nowMs);
    void onTimer(uint64_t nowMs);
    uint64_t nextTimerMs() const;
    // A DTR drop hangs up (loopback only; a pty has no lines).
    void onModemLines(bool dtr, bool rts);
    bool dcd() const { return dcd_; }
    // False while the modem has stopped reading (a stall fault).
    bool reading() const { return reading_; }
    // True from the XOFF the modem sent until its XON.
    bool holdingOff() const { return xoffSent_; }
    std::vector<uint8_t> takeOutput();

    SimConfig& config() { return cfg_; }
    const SimTranscript& transcript() const { return tr_; }
    int dialCount() const { return dials_; }

private:
    enum class Mode { Command, HdlcTx, DataTx, FrhWait, Class2Data };
    struct Pending {
        uint64_t due;
        std::function<void()> fn;
        int tag;
    };

    void schedule(uint32_t delayMs, std::function<void()> fn, int tag = 0);
    void cancel(int tag);
    void note(char dir, const std::string& text, std::vector<uint8_t> raw = {});
    void say(const std::string& text);  // a result or information line in the current form
    void result(int code, const std::string& text);
    void sendRaw(const std::vector<uint8_t>& b);
    void commandByte(uint8_t b);
    void runCommandLine(const std::string& line);
    bool runBasic(const std::string& s, std::size_t& i);
    void runExtended(const std::string& cmd);
    void dial(const std::string& rest);
    void answerFax();
    void hangUp(bool silent);
    void dataByte(uint8_t b);
    void frameFromDte(const std::vector<uint8_t>& f);
    void dataFromDte(std::vector<uint8_t> data, uint8_t end);
    void pageResult(uint8_t end);
    void queueFrame(std::vector<uint8_t> f);
    void sendFrameToDte(const std::vector<uint8_t>& f);
    bool runClass1(const std::string& cmd);
    bool runClass2(const std::string& cmd, const std::string& cmdIn, bool c20);
    void startData(Mode mode, int rate);
    void bufferByte();
    void finishData(std::function<void()> done);
    int ftmRate() const;
    PageReply replyFor(int page) const;
    std::string remoteCaps() const;
    std::string sessionParams() const;
    int dcsRate() const;

    SimConfig cfg_;
    SimTranscript tr_;
    std::deque<Pending> pending_;
    std::vector<uint8_t> out_;
    uint64_t now_ = 0;
    uint64_t lastQueued_ = 0;
    Mode mode_ = Mode::Command;
    bool echo_, verbose_ = true, quiet_ = false;
    int x_ = 4;
    std::string fclass_ = "0";
    std::string line_;
    std::vector<uint8_t> lineRaw_;
    std::string running_;  // the command line being answered
    bool dcd_ = false, online_ = false, reading_ = true;
    int dials_ = 0;
    // Escape detection.
    uint64_t lastRxMs_ = 0;
    int plusCount_ = 0;
    // Data collection.
    std::vector<uint8_t> rx_;
    std::vector<uint8_t> rxRaw_;  // a frame's bytes as the DTE sent them
    bool dle_ = false;
    // The transmit buffer while data goes out at dataRate_.
    int dataRate_ = 0;
    double bufLevel_ = 0;
    uint64_t bufAt_ = 0;
    bool xoffSent_ = false;
    bool overrun_ = false;
    uint64_t lastSplitMs_ = UINT64_MAX;
    std::vector<std::string> badFcsLeft_;
    std::string ftmCode_;
    // T.30 state of the receiver.
    std::deque<std::vector<uint8_t>> toDte_;  // frames the remote has queued
    std::vector<uint8_t> dcs_;
    bool tcfExpected_ = false;
    bool cfrGiven_ = false;
    int pageNo_ = 0;
    int64_t pageBytes_ = 0;
    std::string localCaps_ = "0,3,0,2,0,0,0,0";
    std::string localId_;
    int lastPpr_ = 1;
    bool sawDcn_ = false;
};

}  // namespace k470::sim::modem
