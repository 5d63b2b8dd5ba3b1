// The JSON of `show`: field bytes as UTF-8 (valid UTF-8 stays, anything else is read as Latin-1), and the
// streaming writer, which must give the document byte for byte as the library lays it out.

#include "cli/CliJson.h"

#include "model/DeviceMap.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

TEST(CliJson, TextToUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Plain ASCII | 0x7F\x7F", "Plain ASCII | 0x7F\x7F"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},                                    // valid UTF-8 stays
        {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},     // three-byte sequence
        {"\xF0\x9F\x94\x94", "\xF0\x9F\x94\x94"}, // four-byte sequence
        {"Caf\xE9", "Caf\xC3\xA9"},               // a lone Latin-1 byte
        {"\xFF\x80", "\xC3\xBF\xC2\x80"},
        {"\xC3\xA9 and \xE9", "\xC3\x83\xC2\xA9 and \xC3\xA9"},   // one bad byte: the whole field is Latin-1
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                         // overlong form of "/"
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},             // a surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"}, // above U+10FFFF
        {"\xE2\x82", "\xC3\xA2\xC2\x82"},                         // cut short at the end
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [bytes, utf8] : cases) {
        EXPECT_EQ(cli::TextToUtf8(bytes), utf8);
        EXPECT_TRUE(cli::IsValidUtf8(cli::TextToUtf8(bytes)));
    }
}

std::string Streamed(const model::TSession& session) {
    std::ostringstream out;
    cli::WriteSessionJson(out, session);
    return out.str();
}

TEST(CliJson, StreamedDocumentIsTheLibrarysLayout) {
    // Every byte the escaping treats apart, in every kind of field; empty lists and empty texts.
    const std::string awkward = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \0end", 19);
    const std::string latin1 = "Caf\xE9 \"\xFF\"";
    const std::string utf8 = "\xE2\x82\xAC \xF0\x9F\x94\x94";
    std::vector<model::TSession> sessions(4);
    sessions[1].ImageName = "new";
    sessions[1].Device = model::TDevice{awkward, latin1, utf8, "", "/x/Device/a.map", "/x/Device/a.def"};
    sessions[1].AppendEeprom(model::TParam{awkward, "i", "31", "", latin1, "5", "16"}, utf8);
    sessions[1].AppendEeprom(model::TParam{"Mode", "b", "1", "M", "", "", "17"}, "");
    sessions[2].ImageName = "/x/Binimg/b.bin";
    sessions[2].AppendFlash(model::TParam{"Intro", "s", "32", "", "", "", "0"}, latin1);
    sessions[2].AppendFile(model::TUFile{"Clip", "WAV", "44", "65536", awkward, "/x/a.wav", "4096"});
    sessions[2].AppendFile(model::TUFile{});
    const std::string source = VANTREL_SOURCE_DIR;
    ASSERT_EQ(model::ReadDeviceMap(sessions[3], source + "/Device/vantrel-x2.map", model::TMapMode::New,
                                   [](const std::string&) {}),
              model::TReadResult::Loaded);
    for (std::size_t k = 0; k < sessions.size(); ++k)
        EXPECT_EQ(Streamed(sessions[k]), cli::SessionToJson(sessions[k]).dump(2)) << "session " << k;
}

TEST(CliJson, StreamedDocumentOfALargeSetIsTheLibrarysLayout) {
    // More than one block of the writer's output.
    model::TSession session;
    session.ImageName = "new";
    for (int k = 0; k < 3000; ++k) {
        const std::string n = std::to_string(k);
        session.AppendEeprom(model::TParam{"P" + n, "i", "1000", "", "Parameter " + n, n, n}, n);
        session.AppendFlash(model::TParam{"T" + n, "s", "32", "", "Text\t" + n, "", n}, "Caf\xE9 " + n);
    }
    const std::string streamed = Streamed(session);
    EXPECT_GT(streamed.size(), 3u * 64 * 1024);
    EXPECT_EQ(streamed, cli::SessionToJson(session).dump(2));
}

} // namespace
