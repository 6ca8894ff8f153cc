#pragma once
// The fax send engine: the send record, the class 1/2 working data and every routine of the send
// machine. The machine is one event routine (fFaxTransmit) on a port dispatcher; each event moves
// it one or more states on and returns, nothing blocks for the length of a call. Each state has one
// handler (one function per state in the class files):
//   FaxTransmit.cpp  the event frame, reply collection, call control (job, init, dial, close, abort)
//   ModemSetup.cpp   init strings, class detection, command-and-wait, hang-up
//   Class1.cpp       T.30 frames built and parsed by pure functions, the class 1 states
//   Class2.cpp       +F report parsers, the class 2 and 2.0 states
//   PageSend.cpp     header line, cover, page data and the drained end of a page
//   SendRecords.cpp  the records, modem commands and the APF file routines

#include "fax_sender/engine/apf/ApfReader.h"
#include "fax_sender/engine/convert/FaxConverter.h"
#include "fax_sender/engine/record/FaxRecord.h"

#include <QFont>

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace k470::kelvane {

// The states. Their numbers (30 + number in the dispatch log) are this order.
enum class SendStates : uint8_t {
    tfNone,
    tfGetEntry,
    tfInit,
    tf1Init1,
    tf2Init1,
    tf2Init1A,
    tf2Init1B,
    tf2Init2,
    tf2Init3,
    tfDial,
    tfRetryWait,
    tf1Connect,
    tf1SendTSI,
    tf1TSIResponse,
    tf1DCSResponse,
    tf1TrainStart,
    tf1TrainFinish,
    tf1WaitCFR,
    tf1WaitPageConnect,
    tf2Connect,
    tf2GetParams,
    tfWaitXon,
    tfWaitFreeHeader,
    tfSendPageHeader,
    tfOpenCover,
    tfSendCover,
    tfPrepPage,
    tfSendPage,
    tfDrainPage,
    tf1PageEnd,
    tf1PrepareEOP,
    tf1SendEOP,
    tf1WaitEOP,
    tf1WaitMPS,
    tf1WaitMCF,
    tf1SendDCN,
    tf1Hangup,
    tf1WaitHangup,
    tf2SendEOP,
    tf2WaitFPTS,
    tf2WaitFET,
    tf2WaitPageOK,
    tf2SendNewParams,
    tf2NextPage,
    tf20CheckPage,
    tfClose,
    tfCompleteOK,
    tfAbort,
    tfDone,
};
const char* sendStateName(SendStates s);

// Ticks (1/18.2 s) and tuning constants.
inline constexpr int kReplyWait = 182;
inline constexpr int kTransferWait = 1092;
inline constexpr int kDialWait = 1092;
inline constexpr int PhysicalTopMargin = 8;
inline constexpr int AbortDelay = 1000;
inline constexpr int PreCommandDelay = 100;
inline constexpr int PreFaxDelay = 40;
inline constexpr int ExtraCommandDelay = 200;
inline constexpr int PreEOPDelay = 500;
inline constexpr int FlushWait = 500;
inline constexpr int FrameWait = 20;
inline constexpr int DefMaxRetries = 2;
// A text cover is one page: a few thousand characters; anything far larger is no cover.
inline constexpr uint64_t kMaxCoverTextBytes = 64 * 1024;
inline constexpr int kReplyMax = 128;
inline constexpr int kFrameMax = 256;
inline constexpr std::size_t kStagingSize = 8192;

inline constexpr const char* DefNormalInit = "ATE0Q0V1X4S0=0S2=43";
inline constexpr const char* DefBlindInit = "ATE0Q0V1X3S0=0S2=43";
inline constexpr const char* DefNoDetectBusyInit = "ATE0Q0V1X2S0=0S2=43";
inline constexpr const char* DefX1Init = "ATE0Q0V1X1S0=0S2=43";

struct TClass2Commands {
    std::string classSelect, modelQuery, mfrQuery, revQuery, capCmd, localIdCmd, capLimitCmd;
    std::string connectRsp, remoteCapRsp, sessionRsp, remoteTsiRsp, remoteCsiRsp, pageStatusRsp, hangupRsp;
};

struct TC12AbsData {
    bool forceStatus = false;
    bool morePages = false;
    bool fineInUse = false, wideInUse = false, ecmInUse = false;
    bool remoteFine = false, remoteWide = false;
    bool lastFrameFinal = false;
    bool toneDial = true;
    bool lineRecords = false;
    bool coverIsApf = false;
    bool modemInitialised = false;
    bool cfrReceived = false;
    // Class 1: the receiver has answered with frames and no DCN has ended the call yet, so leaving
    // it takes a DCN of ours; and whether page data is on its way (the modem is in data mode).
    bool sessionOpen = false;
    bool dataOpen = false;
    bool blindDial = false, detectBusy = true;
    char ecmChar = '0';
    char resolution = ' ';
    char prevResolution = ' ';
    int scanTimeCode = 5;
    uint8_t lastFcf = 0;
    int replyWait = kReplyWait, transferWait = kTransferWait, highestRate = 9600;
    int speedIndex = 1;
    int minLineBytes = 0;
    int hangupCode = 0;
    int postPageRetries = 0;
    int dialWait = kDialWait;
    int sentPage = 0;  // the fax page last put on the line (0: the cover)
    int bitRate = 0;
    std::vector<uint8_t> lineBuffer = std::vector<uint8_t>(kMaxLineRecord + 8);
    TApfReader file;
    TFaxHeaderRec faxHeader;
    TPageHeaderRec pageHeader;
    TClass2Commands cmds;
    std::string tcfModulation;
    std::string defaultInit = DefNormalInit;
    std::string userInit;
    std::string dialPrefix;
    char dialType = 'T';
    std::string reply;           // the reply line, or a received frame
    bool replyComplete = false;  // reply holds a line already handed to a state
    bool frameMode = false;      // class 1: inside a frame after CONNECT
    bool frameDle = false;
    std::string resolvedName;
    uint64_t replyTimerStart = 0;  // ms
    std::array<bool, 7> localSpeeds{};
    std::array<bool, 7> remoteSpeeds{};
    std::vector<uint8_t> staging = std::vector<uint8_t>(kStagingSize);
    bool enhancedText = false;
    // Fonts of the enhanced text kind; until the owner sets them, the program's default font.
    std::optional<QFont> headerFont, coverFont;
};

struct TC12Kelvane {
    TFaxData* fax = nullptr;
    TC12AbsData* c12 = nullptr;
    bool safeMode = true;
    uint16_t maxBlocks = 50;
    uint16_t outBufMin = 1000;
    int pageRetries = 0;
    int maxRetries = DefMaxRetries;
    FaxCvtPtr textConverter;
    bool textConverterEnhanced = false;
    SendStates state = SendStates::tfNone;
    std::string headerLine;
    std::unique_ptr<std::istream> coverReader;  // the text cover, held in memory whole
    bool fastPage = true;
    // The event being handled was the cancel message.
    bool cancelEvent = false;
    // Set while the machine runs; guards against re-entry through a pause.
    bool inMachine = false;
};

// Records (send record, working data, common data).
int fInitC12Kelvane(TC12Kelvane*& rec, const std::string& stationId, platform::serial::PortDispatcher* dispatcher,
                    IFaxNotices* notices);
void fDoneC12Kelvane(TC12Kelvane*& rec);
void fGetPageInfoC12(TC12Kelvane& rec, uint16_t& pages, uint16_t& page, int32_t& bytesSent, int32_t& pageLength);
std::string fGetRemoteID(TC12Kelvane& rec);
void fSetFaxPort(TC12Kelvane& rec, platform::serial::PortDispatcher* dispatcher);

// Starts a batch on the record's dispatcher: afStartFax with the prepare and event routines below.
void fStartTransmit(TC12Kelvane& rec);
void fPrepareFaxTransmit(TC12Kelvane& rec);
void fFaxTransmit(TC12Kelvane& rec, uint32_t msg, int trigger);

// Modem commands.
bool SendModemCommand(TC12Kelvane& rec, const std::string& cmd);
bool SendClass1Command(TC12Kelvane& rec, const std::string& cmd);
void ResetReply(TC12Kelvane& rec);
void PutString(TC12Kelvane& rec, const std::string& s);
void PutBytes(TC12Kelvane& rec, std::span<const uint8_t> bytes);
// The dial alphabet: digits * # + , W ! @ P T A-D and the separators modems skip (blank - ( ) .).
bool isDialText(const std::string& s);
// What a fax station ID may hold: at most 20 printable ASCII characters, no double quote (it goes
// out in the TSI frame and inside the quotes of "AT+FLID=").
bool isFaxIdText(const std::string& s);
// What a modem set-up string may hold: printable ASCII without double quotes, so it stays one
// command line.
bool isModemCommandText(const std::string& s);

// File routines.
int OpenFaxFile(TC12Kelvane& rec, const std::string& name);
int SeekPage(TC12Kelvane& rec, int page);
int OpenCover(TC12Kelvane& rec);
void closeFiles(TC12Kelvane& rec);

// Modem set-up.
// Stores the user init string (upper case, "AT" in front); refuses one that is not command text.
bool fSetModemInit(TC12Kelvane& rec, const std::string& s);
void fSetBlindDial(TC12Kelvane& rec, bool on);
void fSetDetectBusy(TC12Kelvane& rec, bool on);
void fSetToneDial(TC12Kelvane& rec, bool on);
void fSetEnhTextEnabled(TC12Kelvane& rec, bool on);
void fSetEnhSmallFont(TC12Kelvane& rec, const QFont& font);     // the header's
void fSetEnhStandardFont(TC12Kelvane& rec, const QFont& font);  // a text cover's
// Loads the font of the converter's kind for the header (or a text cover) at the page's width.
int loadTextFont(TC12Kelvane& rec, bool cover);
ClassType fSetClassType(TC12Kelvane& rec, ClassType c);
bool fGetModemClassSupport(TC12Kelvane& rec, bool& class1, bool& class2, bool& class20, bool reset);
void BuildClass2Commands(TC12Kelvane& rec, bool class20);
bool SelectClass1(TC12Kelvane& rec);
void QueryClass1Speeds(TC12Kelvane& rec, bool transmit);
bool CommandAndWait(TC12Kelvane& rec, const std::string& cmd);
// Polls for a reply line containing result (other lines are skipped) within ticks of the last
// command; false on "ERROR", "NO CARRIER" or the time running out.
bool AwaitResult(TC12Kelvane& rec, const char* result, int ticks);
bool ReadReplyLine(TC12Kelvane& rec, std::string& line);
void SetPortSpeed(TC12Kelvane& rec, bool normal);
void ResetModemLines(TC12Kelvane& rec);
void HangUp(TC12Kelvane& rec);
std::string StripReplyPrefix(const std::string& reply);

// Class 1: pure frame functions.
inline constexpr std::array<int, 7> kSpeedRate = {0, 2400, 4800, 7200, 9600, 12000, 14400};
std::vector<uint8_t> buildTsiFrame(const std::string& stationId);
// octet 2 and 3 of a DCS for the speed index, fine, wide and scan-time code.
std::vector<uint8_t> buildDcsFrame(int speedIndex, bool fine, bool wide, int scanCode);
std::vector<uint8_t> buildControlFrame(uint8_t fcf);
int scanCodeFromDis(uint8_t octet3);
int minScanMs(int scanCode, bool fine);
int computeMinLineBytes(int scanCode, bool fine, int bitRate);
// Remote speed flags from DIS octet 2 (indices 1..6).
std::array<bool, 7> remoteSpeedsFromDis(uint8_t octet2);
// The highest index with both flags whose rate is within the highest rate; 0 when none.
int chooseSpeed(const std::array<bool, 7>& local, const std::array<bool, 7>& remote, int highestRate);
// The next lower index with both flags; 0 when none.
int stepDownSpeed(int index, const std::array<bool, 7>& local, const std::array<bool, 7>& remote);
// Decodes the frame in the reply buffer; answers 0, or the error that ends the call (-6005 for the
// receiver's DCN, -8060 for a page the receiver cannot take), which the caller reports.
int DecodeFrame(TC12Kelvane& rec, bool& retrain);
// Ends a class 1 session the receiver still holds open with our DCN (after closing any page data),
// as a failed call must before the hang-up.
void SendClass1Disconnect(TC12Kelvane& rec);
bool StepDownSpeed(TC12Kelvane& rec);
void ComputeMinLineBytes(TC12Kelvane& rec);
void handleClass1State(TC12Kelvane& rec, const std::string& line);

// Class 2 and 2.0: pure report parsers.
struct SessionParams {
    bool fine = false;
    int bitRate = 9600;
    bool wide = false;
    bool ecm = false;
    int scanCode = 0;
};
SessionParams parseSessionParams(const std::string& text);
int ParseHangupCode(const std::string& line);
std::string CleanRemoteID(const std::string& text);
char class2RateChar(int highestRate);
std::string class2CapabilityCommand(const TClass2Commands& cmds, char resolution, int highestRate, bool wide, char ecm);
void handleClass2State(TC12Kelvane& rec, const std::string& line);

// Pages.
void SendEscaped(TC12Kelvane& rec, const uint8_t* data, std::size_t n);
void SendCodedLine(TC12Kelvane& rec, const uint8_t* data, std::size_t n);
void SendBlankLines(TC12Kelvane& rec, int count);
int AdvancePage(TC12Kelvane& rec);
bool CheckMorePages(TC12Kelvane& rec);
bool ResolutionChanged(TC12Kelvane& rec);
int readPageHeaderInfo(TC12Kelvane& rec);
void handlePageState(TC12Kelvane& rec, uint32_t msg, int trigger);

// Whether the modem's XON/XOFF hold back page data: class 2 and 2.0 modems pace page data with
// them; in class 1 the SoftwareFlow option asks for it.
bool pageFlowControl(const TC12Kelvane& rec);

// Machine internals shared by the class files.
void reportAndAbort(TC12Kelvane& rec, int code);
void armTimeout(TC12Kelvane& rec, int ticks);
void dialRetry(TC12Kelvane& rec);
// The dial results both classes share (busy or no answer: retry; voice; no dial tone); true when
// the line was one of them.
bool onDialFailure(TC12Kelvane& rec, const std::string& line);
// Moves to a page of the fax file and reads its header; on an error reports it and aborts (false).
bool seekPageOrAbort(TC12Kelvane& rec, int page);
bool lineIs(const std::string& line, const char* result);  // a result line (not a +F report) containing it
bool lineHas(const std::string& line, const char* text);   // plain substring test

}  // namespace k470::kelvane
