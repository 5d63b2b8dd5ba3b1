// The JSON of `show`: field bytes as UTF-8 (valid UTF-8 stays, anything else is read as Latin-1), the
// streaming writer, which lays a document out byte for byte as the JSON library does, and the session's
// document, read back with that library.

#include "cli/CliJson.h"

#include "cli/JsonWriter.h"
#include "model/DeviceMap.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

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
        EXPECT_EQ(model::TextToUtf8(bytes), utf8);
        EXPECT_TRUE(model::IsValidUtf8(model::TextToUtf8(bytes)));
    }
}

TEST(CliJson, WriterLaysOutAsTheLibraryDoes) {
    const auto written = [](const std::function<void(cli::TJsonWriter&)>& write) {
        std::ostringstream out;
        {
            cli::TJsonWriter w(out);
            write(w);
        }
        return out.str();
    };
    const struct {
        const char* What;
        std::function<void(cli::TJsonWriter&)> Write;
        std::string Text;
    } cases[] = {
        {"empty object", [](auto& w) { w.BeginObject(), w.EndObject(); }, "{}"},
        {"empty array", [](auto& w) { w.BeginArray(), w.EndArray(); }, "[]"},
        {"a lone value", [](auto& w) { w.Number(-42); }, "-42"},
        {"every kind of value",
         [](auto& w) {
             w.BeginObject();
             w.Member("s", "x");
             w.Member("i", 7);
             w.Member("t", true);
             w.Member("f", false);
             w.Key("n");
             w.Null();
             w.Key("e");
             w.BeginObject();
             w.EndObject();
             w.Key("a");
             w.BeginArray();
             w.Number(1);
             w.String("y");
             w.BeginArray();
             w.BeginArray();
             w.EndArray();
             w.EndArray();
             w.BeginObject();
             w.Member("k", "v");
             w.EndObject();
             w.EndArray();
             w.EndObject();
         },
         "{\n  \"s\": \"x\",\n  \"i\": 7,\n  \"t\": true,\n  \"f\": false,\n  \"n\": null,\n  \"e\": {},\n"
         "  \"a\": [\n    1,\n    \"y\",\n    [\n      []\n    ],\n    {\n      \"k\": \"v\"\n    }\n  ]\n}"},
        // Every byte the escaping treats apart; "/" and UTF-8 stay as they are, in keys too.
        {"escapes",
         [](auto& w) {
             w.BeginObject();
             w.Member("k\"\\", std::string_view("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \0end \xE2\x82\xAC", 23));
             w.EndObject();
         },
         "{\n  \"k\\\"\\\\\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\\u007f \\u0000end "
         "\xE2\x82\xAC\"\n}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.Write), c.Text) << c.What;
}

// DEL and the C1 controls reach no terminal from a JSON text: the writer and every document dumped by the
// library escape them as the C0 controls are escaped; the characters around them stay as they are.
TEST(CliJson, DelAndC1ControlsAreEscapedInEveryJsonText) {
    const struct {
        std::string Text;
        std::string Escaped; // between the quotes
    } cases[] = {
        {"\x7f", "\\u007f"},
        {"a\xC2\x80z", "a\\u0080z"},
        {"\xC2\x85\xC2\x9B[31m", "\\u0085\\u009b[31m"}, // NEL; CSI, which starts a terminal's colour
        {"\xC2\x9F", "\\u009f"},
        {"\xC2\xA0\xC2\xB0 \xC3\xA9", "\xC2\xA0\xC2\xB0 \xC3\xA9"}, // no-break space, degree sign, e acute
        {"\x1b\x7e", "\\u001b~"},
        {"\xE2\x80\x8B", "\xE2\x80\x8B"}, // a format character, no control: as it is
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        {
            cli::TJsonWriter w(out);
            w.String(c.Text);
        }
        EXPECT_EQ(out.str(), "\"" + c.Escaped + "\"") << c.Escaped;
        EXPECT_EQ(cli::EscapeWideControls(nlohmann::ordered_json(c.Text).dump(2)), "\"" + c.Escaped + "\"")
            << c.Escaped;
    }
    // A text far longer than the writer's block, a C1 control across every block boundary.
    std::string longText;
    for (int k = 0; k < 40000; ++k)
        longText += "ab\xC2\x9B";
    std::ostringstream out;
    {
        cli::TJsonWriter w(out);
        w.String(longText);
    }
    EXPECT_EQ(out.str(), cli::EscapeWideControls(nlohmann::ordered_json(longText).dump()));
}

std::string Streamed(const model::TSession& session, const model::TTextCodec& codec = model::TTextCodec()) {
    std::ostringstream out;
    cli::WriteSessionJson(out, session, codec);
    return out.str();
}

// The document read back: the library's own layout of it is the same bytes (DEL and the C1 controls escaped
// as every JSON text of the tool escapes them), and every field holds the session's text as the codec shows
// it (paths as TextToUtf8 shows them).
void ExpectDocumentOf(const model::TSession& s, const std::string& text,
                      const model::TTextCodec& codec = model::TTextCodec()) {
    const auto doc = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(cli::EscapeWideControls(doc.dump(2)), text);
    const auto shown = [&](const std::string& bytes) { return codec.Decode(bytes); };
    EXPECT_EQ(doc["format"], cli::kJsonFormat);
    EXPECT_EQ(doc["device"], (nlohmann::ordered_json{{"name", shown(s.Device.Name)},
                                                     {"hw", shown(s.Device.HW)},
                                                     {"sw", shown(s.Device.SW)},
                                                     {"description", shown(s.Device.Description)},
                                                     {"mapFile", model::TextToUtf8(s.Device.MapFile)}}));
    EXPECT_EQ(doc["imageName"], model::TextToUtf8(s.ImageName));
    for (const auto& [key, params, page] :
         {std::tuple{"eeprom", &s.Eeprom, &s.EepromPage}, std::tuple{"flash", &s.Flash, &s.FlashPage}}) {
        auto list = nlohmann::ordered_json::array();
        for (const model::TParam& p : *params)
            list.push_back({{"name", shown(p.Name)},
                            {"address", shown(p.Address)},
                            {"typeCode", shown(p.TypeCode)},
                            {"length", shown(p.Length)},
                            {"tableMode", shown(p.TableMode)},
                            {"description", shown(p.Description)},
                            {"value", shown(p.Value)},
                            {"display", shown(page->GetText(p.Name))}});
        EXPECT_EQ(doc[key], list) << key;
    }
    auto files = nlohmann::ordered_json::array();
    for (const model::TUFile& f : s.Files)
        files.push_back({{"name", shown(f.Name)},
                         {"address", shown(f.Address)},
                         {"typeCode", shown(f.TypeCode)},
                         {"offset", shown(f.Offset)},
                         {"maxLen", shown(f.MaxLen)},
                         {"description", shown(f.Description)},
                         {"path", model::TextToUtf8(f.Path)}});
    EXPECT_EQ(doc["files"], files);
}

TEST(CliJson, SessionDocument) {
    // Every byte the escaping treats apart, in every kind of field; empty lists and empty texts.
    const std::string awkward = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \0end", 19);
    const std::string latin1 = "Caf\xE9 \"\xFF\"";
    const std::string utf8 = "\xE2\x82\xAC \xF0\x9F\x94\x94";
    std::vector<model::TSession> sessions(4);
    sessions[1].ImageName = "new";
    sessions[1].Device = model::TDevice{awkward, latin1, utf8, "", "/x/Device/a.map", "/x/Device/a.def"};
    sessions[1].AppendEeprom(model::TParam{awkward, "i", "31", "", latin1, "5", "16"}, utf8);
    sessions[1].AppendEeprom(model::TParam{"Mode", "b", "1", "M", "", "", "17"}, "");
    // A name there twice (in another letter case): both show the first one's display text, as Save finds it.
    sessions[1].AppendEeprom(model::TParam{"MODE", "b", "1", "M", "", "", "18"}, "second");
    sessions[2].ImageName = "/x/Binimg/b.bin";
    sessions[2].AppendFlash(model::TParam{"Intro", "s", "32", "", "", "", "0"}, latin1);
    sessions[2].AppendFile(model::TUFile{"Clip", "WAV", "44", "65536", awkward, "/x/a.wav", "4096"});
    sessions[2].AppendFile(model::TUFile{});
    const std::string source = VANTREL_SOURCE_DIR;
    ASSERT_EQ(model::ReadDeviceMap(sessions[3], source + "/Device/vantrel-x2.map", model::TMapMode::New,
                                   [](const std::string&) {}),
              model::TReadResult::Loaded);
    for (std::size_t k = 0; k < sessions.size(); ++k) {
        SCOPED_TRACE("session " + std::to_string(k));
        ExpectDocumentOf(sessions[k], Streamed(sessions[k]));
    }
    // A device encoding other than the default decodes the device's texts, never the paths.
    const model::TTextCodec cp1251(model::TTextEncoding::Windows1251);
    ExpectDocumentOf(sessions[1], Streamed(sessions[1], cp1251), cp1251);
    // The whole text of a small set, byte for byte.
    model::TSession small;
    small.ImageName = "/x/Binimg/b.bin";
    small.Device = model::TDevice{"Dev", "1", "2", "", "/x/Device/a.map", "/x/Device/a.def"};
    small.AppendEeprom(model::TParam{"Vol\"ume", "i", "31", "", "Caf\xE9", "5", "16"}, "5");
    EXPECT_EQ(Streamed(small), R"({
  "format": 1,
  "device": {
    "name": "Dev",
    "hw": "1",
    "sw": "2",
    "description": "",
    "mapFile": "/x/Device/a.map"
  },
  "imageName": "/x/Binimg/b.bin",
  "eeprom": [
    {
      "name": "Vol\"ume",
      "address": "16",
      "typeCode": "i",
      "length": "31",
      "tableMode": "",
      "description": "Café",
      "value": "5",
      "display": "5"
    }
  ],
  "flash": [],
  "files": []
})");
}

TEST(CliJson, SessionDocumentOfALargeSet) {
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
    ExpectDocumentOf(session, streamed);
}

} // namespace
