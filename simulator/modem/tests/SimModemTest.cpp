/*
 * Drives the simulated modem as a host program would and compares its replies byte for byte. Time
 * in these tests is a plain millisecond counter: exchange() feeds a command, steps the modem's
 * timer once a millisecond and then collects the output, so nothing sleeps and the results repeat
 * exactly. The modem keeps its state between exchanges, so the order of the commands inside a test
 * matters. The later tests cover the frame checksum, the row counter, the fault settings and the
 * JSON loader that fills the configuration.
 */
#include "simulator/modem/SimConfigJson.h"
#include "simulator/modem/SimModem.h"

#include <gtest/gtest.h>
#include <string>

namespace k470::sim::modem {
namespace {

// Feeds a command line and lets the modem's delays pass; answers what it said.
std::string exchange(SimModem& m, const std::string& text, uint64_t& now, uint64_t waitMs = 50) {
    // The bytes arrive at the current time, before the clock moves, so the full wait is available
    // for the reply. An empty text is allowed and just lets time pass.
    m.onBytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), now);
    // now is a reference and keeps counting across calls. With the default wait the timer runs 50
    // times, for example from 1 to 50 on the first call and from 51 to 100 on the second.
    for (uint64_t end = now + waitMs; now < end;) m.onTimer(++now);
    const auto out = m.takeOutput();
    return {out.begin(), out.end()};
}

TEST(SimModemCommands, ResultFormsEchoAndJunkBeforeAt) {
    SimModem m;
    uint64_t now = 0;
    // Power-up state is E1 V1: the line comes back before the result.
    EXPECT_EQ(exchange(m, "AT\r", now), "AT\r\r\nOK\r\n");
    // Echo is still on while this line arrives, so the line itself comes back. Its result already
    // has the new form, the digit 0 and a carriage return without line feeds.
    EXPECT_EQ(exchange(m, "ATE0V0\r", now), "ATE0V0\r0\r");
    EXPECT_EQ(exchange(m, "ATQ0V1X9\r", now), "\r\nERROR\r\n");  // X9 does not exist: the whole line fails
    // The characters before AT are skipped, so an escape sequence glued to a command does not
    // spoil it.
    EXPECT_EQ(exchange(m, "+++ATH0\r", now), "\r\nOK\r\n");
    EXPECT_EQ(exchange(m, "ATS7?\r", now), "\r\n000\r\n\r\nOK\r\n");
    EXPECT_EQ(exchange(m, "AT+FCLASS=?\r", now), "\r\n0,1,2,2.0\r\n\r\nOK\r\n");
    EXPECT_EQ(exchange(m, "AT+FCLASS=3\r", now), "\r\nERROR\r\n");
    // Q1 already silences the result of the line that sets it.
    EXPECT_EQ(exchange(m, "ATQ1\r", now), "");
    EXPECT_EQ(exchange(m, "ATZ\r", now), "\r\nOK\r\n");  // the reset ends quiet mode before its result
}

TEST(SimModemCommands, ClassTwoCapabilitiesAreRangeChecked) {
    SimModem m;
    uint64_t now = 0;
    exchange(m, "ATE0\r", now);
    EXPECT_EQ(exchange(m, "AT+FCLASS=2\r", now), "\r\nOK\r\n");
    EXPECT_EQ(exchange(m, "AT+FDIS=1,3,1,2,0,0,0,0\r", now), "\r\nOK\r\n");
    EXPECT_EQ(exchange(m, "AT+FDIS=2\r", now), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(m, "AT+FDIS?\r", now), "\r\n1,3,1,2,0,0,0,0\r\n\r\nOK\r\n");  // the last accepted
    EXPECT_EQ(exchange(m, "AT+FCR=1\r", now), "\r\nOK\r\n");
    // A string with an opening quote and no closing one is refused.
    EXPECT_EQ(exchange(m, "AT+FLID=\"NOQUOTE\r", now), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(m, "AT+FDT\r", now), "\r\nERROR\r\n");  // no call
}

TEST(SimModemClassOne, AnswerSendsCsiThenDisWithTheirChecksums) {
    SimConfig cfg;
    // A short ring keeps the answer within the 100 ms that the dial exchange below waits.
    cfg.ringMs = 10;
    cfg.csi = "ABC";
    SimModem m(cfg);
    uint64_t now = 0;
    exchange(m, "ATE0\r", now);
    exchange(m, "AT+FCLASS=1\r", now);
    const std::string first = exchange(m, "ATDT1\r", now, 100);
    ASSERT_TRUE(first.starts_with("\r\nCONNECT\r\n\xFF\x03\x40")) << ::testing::PrintToString(first);
    // The identification is padded to 20 characters and sent last character first, so "ABC"
    // arrives as 17 spaces followed by "CBA".
    EXPECT_NE(first.find(std::string(17, ' ') + "CBA"), std::string::npos);
    EXPECT_TRUE(first.ends_with(std::string("\x10\x03\r\nOK\r\n"))) << ::testing::PrintToString(first);
    EXPECT_TRUE(m.dcd());
    const std::string dis = exchange(m, "AT+FRH=3\r", now);
    // The explicit length is needed because the frame contains zero bytes. Without it the string
    // would end at the first zero and hold 3 bytes instead of 6.
    const std::string frame("\xFF\x13\x80\x00\x4E\x00", 6);
    const uint16_t fcs = hdlcFcs(std::span(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()));
    // The checksum follows the frame with its low byte first. An fcs of 0x1234 would be sent as
    // 0x34, 0x12.
    std::string want = "\r\nCONNECT\r\n" + frame + static_cast<char>(fcs & 0xFF) + static_cast<char>(fcs >> 8);
    EXPECT_TRUE(dis.starts_with(want));
    // Silence for 200 ms: the OK comes when it has passed.
    EXPECT_EQ(exchange(m, "AT+FRS=20\r", now, 150), "");
    // The empty text sends nothing and only moves the clock. 150 ms had passed without a result,
    // and these 100 ms carry the time past the 200 ms mark.
    EXPECT_EQ(exchange(m, "", now, 100), "\r\nOK\r\n");
    // Nothing more queued: the receiver stays silent and the modem gives up.
    EXPECT_EQ(exchange(m, "AT+FRH=3\r", now, 5000), "\r\nNO CARRIER\r\n");
}

TEST(SimModemFrames, ChecksumAndRowCount) {
    // The check value of the X.25 CRC for "123456789".
    const std::string s = "123456789";
    EXPECT_EQ(hdlcFcs(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size())), 0x906E);
    // Two white 1728 lines, then the end of page.
    const uint8_t code[] = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00, 0x80, 0xB2, 0x59, 0x01,
                            0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00};
    // The sequence that closes the page must not be counted as further rows.
    EXPECT_EQ(countCodedRows(code), 2);
}

TEST(SimModemKnobs, SplitNoiseLenientAndBadFcs) {
    SimConfig cfg;
    cfg.echo = false;
    cfg.noise = "\x07";
    cfg.splitReplies = true;
    SimModem m(cfg);
    uint64_t now = 0;
    const std::string at = "AT\r";
    m.onBytes(std::span(reinterpret_cast<const uint8_t*>(at.data()), at.size()), now);
    // One byte a millisecond, whatever the caller asks for meanwhile.
    std::string got;
    // The expected reply is 7 bytes long, so 20 steps leave room for the modem's delay before the
    // first byte.
    for (int i = 0; i < 20; ++i) {
        m.onTimer(++now);
        const auto a = m.takeOutput();
        // A second request within the same millisecond must come back empty. This shows that the
        // clock sets the pace, not the number of calls.
        const auto b = m.takeOutput();
        EXPECT_LE(a.size(), 1u);
        EXPECT_TRUE(b.empty());
        got.append(a.begin(), a.end());
    }
    EXPECT_EQ(got, "\x07\r\nOK\r\n");
    // The transcript holds the reply as one entry, noise byte included, although it left the modem
    // in seven pieces.
    EXPECT_EQ(m.transcript().entries.back().raw, (std::vector<uint8_t>{0x07, '\r', '\n', 'O', 'K', '\r', '\n'}));

    SimConfig strict;
    strict.echo = false;
    SimModem s(strict);
    now = 0;
    // The strict modem refuses the same unknown commands that the lenient one accepts below.
    EXPECT_EQ(exchange(s, "AT&C1M0\r", now), "\r\nERROR\r\n");
    SimConfig lenientCfg = strict;
    lenientCfg.lenient = true;
    SimModem l(lenientCfg);
    EXPECT_EQ(exchange(l, "AT&C1M0E0\r", now), "\r\nOK\r\n");

    SimConfig bad = strict;
    bad.ringMs = 10;
    // Frames are chosen by name, so only the DIS is damaged and the CSI before it still ends in
    // OK.
    bad.badFcs = {"DIS"};
    bad.csi = "ABC";
    SimModem f(bad);
    exchange(f, "AT+FCLASS=1\r", now);
    EXPECT_TRUE(exchange(f, "ATDT1\r", now, 100).ends_with("\r\nOK\r\n"));  // the CSI is sound
    const std::string dis = exchange(f, "AT+FRH=3\r", now);
    // The frame is still delivered in full up to its end mark. The damage shows in the result,
    // which is ERROR in place of OK.
    EXPECT_TRUE(dis.ends_with("\x10\x03\r\nERROR\r\n")) << ::testing::PrintToString(dis);
    const std::string frame("\xFF\x13\x80\x00\x4E\x00", 6);
    const uint16_t fcs = hdlcFcs(std::span(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()));
    // The correct checksum is computed here only to prove that it does not follow the frame.
    EXPECT_EQ(dis.find(frame + static_cast<char>(fcs & 0xFF) + static_cast<char>(fcs >> 8)), std::string::npos);
}

TEST(SimConfigJsonTest, KeysAreCheckedAndTyped) {
    SimConfig c;
    std::string err;
    ASSERT_TRUE(loadSimConfig(R"({"fclassList": "0,1", "dialOutcomes": ["Busy", "Fax"], "dis": [0, 12, 1],
                                  "pageReplies": ["RTN", "MCF"], "frhNoCarrierMs": -1, "noXon": true,
                                  "badFcs": ["MCF"], "nsf": [0, 16, 3], "noise": "\u0007",
                                  "flowXoffAt": 1024, "flowXonAt": 256, "garble": {"AT+FDT": "0K"}})",
                              c, err))
        << err;
    EXPECT_EQ(c.fclassList, "0,1");
    EXPECT_EQ(c.dialOutcomes, (std::vector<DialOutcome>{DialOutcome::Busy, DialOutcome::Fax}));
    EXPECT_EQ(c.dis[1], 12);
    EXPECT_EQ(c.frhNoCarrierMs, -1);
    EXPECT_TRUE(c.noXon);
    EXPECT_EQ(c.badFcs, std::vector<std::string>{"MCF"});
    EXPECT_EQ(c.nsf, (std::vector<uint8_t>{0, 16, 3}));
    EXPECT_EQ(c.noise, "\x07");
    EXPECT_EQ(c.flowXoffAt, 1024);
    EXPECT_EQ(c.garble.at(0).second, "0K");
    // The copy is taken after the good load, so the last check compares with "0,1" and not with a
    // default value.
    const SimConfig before = c;
    // Keys are matched with their case: fclasslist is unknown although fclassList exists. The
    // message has to name the offending key.
    EXPECT_FALSE(loadSimConfig(R"({"fclasslist": "0"})", c, err));
    EXPECT_NE(err.find("fclasslist"), std::string::npos);
    EXPECT_FALSE(loadSimConfig(R"({"ringMs": "soon"})", c, err));
    EXPECT_FALSE(loadSimConfig(R"({"dialOutcomes": ["Maybe"]})", c, err));
    EXPECT_FALSE(loadSimConfig("[1,2]", c, err));
    EXPECT_FALSE(loadSimConfig(R"({"noise": "\r\n"})", c, err));  // line ends are not noise
    // Each element has to fit in a byte, so 256 is the first value refused.
    EXPECT_FALSE(loadSimConfig(R"({"nsf": [256]})", c, err));
    EXPECT_EQ(c.fclassList, before.fclassList);  // a failed load changes nothing
}

}  // namespace
}  // namespace k470::sim::modem
