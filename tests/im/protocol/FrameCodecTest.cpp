// Frame codec: zlib payload compression, frame packing and the stream parser.

#include <gtest/gtest.h>

#include <random>

#include "im/protocol/CompressionZlib.h"
#include "im/protocol/JID.h"
#include "im/protocol/KeyValue.h"
#include "im/protocol/LogSink.h"
#include "im/protocol/Message.h"
#include "im/protocol/MessageBody.h"
#include "im/protocol/MessageBodyContent.h"
#include "im/protocol/MSync.h"
#include "im/protocol/Parser.h"
#include "im/protocol/Provision.h"
#include "im/protocol/SyncUL.h"
#include "im/protocol/UnreadUL.h"
#include "tests/im/protocol/ProtocolTestKit.h"

using namespace protocol_test;

namespace {

// Cycles through "abc", so 5 gives "abcab"; the short period makes longer results compress well.
std::string repeated(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += static_cast<char>('a' + i % 3);
  return s;
}

// The fixed seed yields the same bytes on every run, so tests relying on their poor
// compressibility do not vary.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s)
    c = static_cast<char>(rng());
  return s;
}

TEST(CompressionZlibTest, CompressSucceedsOnlyWhenThePayloadShrinks) {
  CompressionZlib zlib;
  // The marker text shows whether a failed call wrote to its output; the three failures below must
  // leave it as it is.
  std::string out = "untouched";
  EXPECT_FALSE(zlib.compress("", out));
  EXPECT_FALSE(zlib.compress("0123456789", out));  // 10 bytes do not fit into 10
  // Deflate finds no redundancy in random bytes, and the zlib header and checksum come on top, so
  // the result cannot be smaller than the input.
  EXPECT_FALSE(zlib.compress(randomBytes(4096, 1), out));
  EXPECT_EQ(out, "untouched");

  const std::string text = repeated(5000);
  ASSERT_TRUE(zlib.compress(text, out));
  EXPECT_LT(out.size(), text.size());
  std::string back;
  ASSERT_TRUE(zlib.uncompress(out, back));
  EXPECT_EQ(back, text);
}

TEST(CompressionZlibTest, UncompressGrowsPastThreeTimesAndRejectsBadInput) {
  CompressionZlib zlib;
  // A stream whose output is about seven times its own size.
  std::string plain = randomBytes(700, 2);
  // The random part hardly shrinks while the run of x nearly vanishes. The 700 + 3500 = 4200 bytes
  // of output are therefore well beyond three times the stream, and a single buffer of that size
  // would not hold them.
  std::string packed = deflate(plain + std::string(3500, 'x'));
  std::string out;
  ASSERT_TRUE(zlib.uncompress(packed, out));
  EXPECT_EQ(out, plain + std::string(3500, 'x'));

  const std::string good = deflate(repeated(1000));
  // A truncated stream can inflate partly before it fails; the caller must not see that partial
  // output.
  std::string untouched = "keep";
  EXPECT_FALSE(zlib.uncompress("", untouched));
  EXPECT_FALSE(zlib.uncompress(good.substr(0, good.size() / 2), untouched));  // truncated
  EXPECT_FALSE(zlib.uncompress("not a zlib stream", untouched));
  EXPECT_EQ(untouched, "keep");
}

TEST(CompressionZlibTest, UncompressStopsAtTheCap) {
  const std::string bomb = deflate(std::string(1 << 20, '\0'));  // 1 MiB from ~1 KiB
  std::string out;
  // The output is 1048576 bytes: a cap of 524288 refuses it, and a cap of exactly its size lets it
  // through, so the limit is inclusive.
  EXPECT_FALSE(CompressionZlib::uncompressBounded(bomb, out, 512 * 1024));
  EXPECT_TRUE(CompressionZlib::uncompressBounded(bomb, out, 1 << 20));
  EXPECT_EQ(out.size(), size_t{1} << 20);
  // The default cap: 16 MiB passes, one byte more does not.
  const std::string atCap = deflate(std::string(CompressionZlib::kMaxUncompressedSize, 'z'));
  const std::string aboveCap = deflate(std::string(CompressionZlib::kMaxUncompressedSize + 1, 'z'));
  CompressionZlib zlib;
  EXPECT_TRUE(zlib.uncompress(atCap, out));
  EXPECT_FALSE(zlib.uncompress(aboveCap, out));
}

TEST(MSyncTest, PackSetsLengthAndClaimsCompressionOnlyWhenApplied) {
  CompressionZlib zlib;
  const JID queue("alice", "org#app", "quillon.im", "");
  struct Case {
    const char* what;
    std::string key;  // makes the payload compressible or not
    int compressType;
    bool withCompressor;
    bool expectCompressed;
  };
  const std::string big(400, 'q');
  const Case cases[] = {
      {"compressible with zlib", big, 1, true, true},
      {"compression type 0", big, 0, true, false},
      {"no compressor", big, 1, false, false},
      {"tiny payload stays plain", "", 1, true, false},
  };
  for (const auto& c : cases) {
    // The queue name is what fills the payload: 400 equal letters compress well, while the empty
    // key stands for the one-letter name "a", which leaves too little to gain anything.
    JID q(c.key.empty() ? "a" : c.key);
    const SyncUL request(q, 0);
    MSync frame(request, 7, c.compressType);
    const std::string bytes = frame.pack(c.withCompressor ? &zlib : nullptr);
    ASSERT_GE(bytes.size(), 4u) << c.what;
    // The four-byte prefix counts only what follows it, not itself.
    EXPECT_EQ(MSync::readLength(bytes.data()), bytes.size() - 4) << c.what;
    pb::MSync decoded;
    ASSERT_TRUE(decoded.ParseFromString(bytes.substr(4))) << c.what;
    // The field tells the receiver to inflate. Set on a payload that stayed plain, it would make
    // the frame unreadable, so asking for compression must not be enough to set it.
    EXPECT_EQ(decoded.has_compress_algorimth(), c.expectCompressed) << c.what;
    EXPECT_EQ(decoded.command(), pb::MSync_Command_SYNC) << c.what;
    EXPECT_FALSE(decoded.has_device_id()) << c.what;
    std::string body = decoded.payload();
    if (c.expectCompressed) {
      EXPECT_EQ(decoded.compress_algorimth(), 1u);
      std::string inflated;
      ASSERT_TRUE(zlib.uncompress(body, inflated));
      body = inflated;
    }
    // After undoing any compression, each case must give back the same request bytes, whichever
    // way the payload travelled.
    EXPECT_EQ(body, request.serialize()) << c.what;
  }
}

TEST(MSyncTest, ProvisionFrameCarriesIdentityAndTokenButDumpMasksIt) {
  Provision provision;
  provision.setOsType(Provision::kClientOsType);
  provision.setVersion("3.0.0");
  const JID own("alice", "org#app", "quillon.im", "mobile");
  MSync frame(provision, own, "s3cret-token", 0, 0);
  const std::string bytes = frame.pack(nullptr);
  pb::MSync decoded;
  ASSERT_TRUE(decoded.ParseFromString(bytes.substr(4)));
  EXPECT_EQ(decoded.auth(), "s3cret-token");
  EXPECT_EQ(decoded.guid().name(), "alice");
  EXPECT_EQ(decoded.command(), pb::MSync_Command_PROVISION);
  EXPECT_FALSE(decoded.has_compress_algorimth());

  const std::string dump = frame.dump("{ os_type : 2 }");
  // The token checked above does go out on the wire; the dump replaces it with asterisks because
  // its text is meant for logs.
  EXPECT_EQ(dump,
            "{ verison : MSYNC_V1, guid : org#app_alice@quillon.im/mobile, auth : ***, "
            "command : PROVISION, payload : { os_type : 2 } }");
  EXPECT_EQ(dump.find("s3cret"), std::string::npos);

  // An empty token is still sent.
  MSync empty(provision, own, "", 0, 0);
  // Parsing clears the message first, so the presence checked next comes from this frame and not
  // from the token decoded earlier.
  ASSERT_TRUE(decoded.ParseFromString(empty.pack(nullptr).substr(4)));
  EXPECT_TRUE(decoded.has_auth());
}

TEST(MSyncTest, DecodedFrameReadersAndDump) {
  pb::MSync m;
  m.set_command(static_cast<pb::MSync_Command>(2));
  m.set_compress_algorimth(1);
  m.set_payload("xyz");
  const std::string wire = m.SerializeAsString();
  const MSync frame(wire);
  EXPECT_EQ(frame.command(), 2);
  EXPECT_EQ(frame.compressAlgorithm(), 1u);
  // The reader returns the payload as it was sent: "xyz" is no zlib stream, yet it comes back
  // unchanged although the frame claims compression.
  EXPECT_EQ(frame.payload(), "xyz");
  // Fields that are not set, here version and guid, are left out of the dump, and so is the
  // payload when its text is empty.
  EXPECT_EQ(frame.dump(""), "{ compress_algorimth : 1, command : NOTICE }");

  // Each 0xff byte has the varint continuation bit set, so the first tag never ends and parsing
  // fails.
  const MSync broken(std::string("\xff\xff\xff", 3));
  EXPECT_FALSE(broken.hasMessage());
  EXPECT_EQ(broken.command(), -1);
  EXPECT_EQ(broken.dump("x"), "");
  // Zero bytes are a valid protobuf message with no fields set. A command of -1 can thus mean
  // either a failed parse or a missing command; hasMessage() tells them apart.
  EXPECT_TRUE(MSync(std::string()).hasMessage());
  EXPECT_EQ(MSync(std::string()).command(), -1);
}

TEST(MSyncTest, LaterDumpIsTheDumpOfTheFrameAsBuilt) {
  auto text = std::make_unique<MessageBodyContent>(MessageBodyContent::kText);
  text->setText("homework, page 12");
  auto body = std::make_unique<MessageBody>(MessageBody::kChat, JID("alice"), JID("bob"),
                                            std::move(text));
  body->addExt(std::make_unique<KeyValue>("lesson", int32_t{7}));
  const Message message(JID("bob"), std::move(body), 42);
  std::string now;
  // Declared outside the block so that it is called after the upload and the frame are gone. The
  // function must therefore own copies of what it prints; a reference to either would dangle.
  std::function<std::string()> later;
  {
    const SyncUL upload(message);
    MSync frame(upload, 0, 1);
    now = frame.dump(upload.toString());
    later = frame.laterDump(upload.laterText());
    // Packing changes the frame (the payload compressed); the copies keep
    // the frame as it was built.
    CompressionZlib zlib;
    frame.pack(&zlib);
  }
  EXPECT_NE(now.find("homework, page 12"), std::string::npos) << now;
  EXPECT_EQ(later(), now);
  EXPECT_EQ(later(), now);  // made again, the same

  // The same equality is checked for a request that has no message in it.
  const UnreadUL ping;
  const MSync pingFrame(ping, 0, 0);
  EXPECT_EQ(pingFrame.laterDump(ping.laterText())(), pingFrame.dump(ping.toString()));
  // A frame that did not parse gives an empty text even when the payload function would return
  // something.
  const MSync broken(std::string("\xff\xff\xff", 3));
  EXPECT_EQ(broken.laterDump([] { return std::string("x"); })(), "");
}

// ---- parser ----

class ParserTest : public ::testing::Test {
 protected:
  ParserTest() { sink.registerLogHandler(0, 0xffffff, &logs); }
  // Collector, sink and commands come before the parser that points to them, so they are built
  // first and destroyed after it.
  LogCollector logs;
  LogSink sink;
  RecordingCommands commands;
  CompressionZlib zlib;
  Parser parser{&commands, &sink};
};

TEST_F(ParserTest, StreamDecodesTheSameWhateverTheChunking) {
  pb::CommUnreadDL unread;
  unread.set_timestamp(42);
  pb::CommNotice notice;
  notice.mutable_queue()->set_name("bob");
  pb::Provision provision;
  provision.add_compress_type(pb::Provision_CompressType_COMPRESS_ZLIB);
  // Mixes all four commands with compressed and plain frames, and ends with a second sync so that
  // a repeated command is covered too.
  const std::string stream = frame(0, chatPage(3), true) + frame(1, unread.SerializeAsString()) +
                             frame(2, notice.SerializeAsString(), true) +
                             frame(3, provision.SerializeAsString()) + frame(0, chatPage(2));
  const std::vector<std::string> expected = {"sync:3:0", "unread:42", "notice:bob", "provision:1",
                                             "sync:2:0"};

  // All at once.
  parser.feed(stream, &zlib);
  EXPECT_EQ(commands.events, expected);
  EXPECT_EQ(parser.bufferedSize(), 0u);

  // Split in two at every byte boundary.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    commands.events.clear();
    // The cuts fall inside length prefixes, inside bodies and between frames; the first and last
    // also feed an empty chunk. The parser is not reset between rounds, so a byte left over from
    // one would spoil the next.
    parser.feed(std::string_view(stream).substr(0, cut), &zlib);
    parser.feed(std::string_view(stream).substr(cut), &zlib);
    ASSERT_EQ(commands.events, expected) << "cut at " << cut;
  }

  // One byte at a time.
  commands.events.clear();
  // Each view points at the loop variable, which changes with the next byte. The parser must copy
  // what it keeps rather than hold on to the view.
  for (char c : stream)
    parser.feed(std::string_view(&c, 1), &zlib);
  EXPECT_EQ(commands.events, expected);
}

TEST_F(ParserTest, FrameIsDispatchedOnceItsLastByteArrivesAndHeaderBytesLogNothing) {
  const std::string f = frame(2, "");
  // Stops one byte short of the frame, so nothing may be dispatched in this loop.
  for (size_t i = 0; i + 1 < f.size(); ++i) {
    parser.feed(f.substr(i, 1), &zlib);
    EXPECT_TRUE(commands.events.empty());
    // After one to three bytes the length is not readable yet, so there is nothing to compare
    // against and no line is expected. The fourth byte completes the prefix and brings the first
    // one.
    if (i < 3) {
      EXPECT_FALSE(logs.contains("Parser::isEnough()")) << "after " << i + 1 << " bytes";
    }
  }
  EXPECT_TRUE(logs.contains("Parser::isEnough() current length: 4 expect lenght: "));
  parser.feed(f.substr(f.size() - 1), &zlib);
  EXPECT_EQ(commands.events, std::vector<std::string>{"notice:"});
  ASSERT_EQ(commands.logged.size(), 1u);
  EXPECT_EQ(commands.logged[0], "{ verison : MSYNC_V1, command : NOTICE, payload : {  } }");
}

TEST_F(ParserTest, UnusableFramesReportErrorAndProcessingContinues) {
  pb::MSync noCommand;
  noCommand.set_payload("x");
  pb::MSync badCommand;
  badCommand.set_command(pb::MSync_Command_SYNC);
  std::string badBytes = badCommand.SerializeAsString();
  // With only the command set, the serialized message is a tag byte followed by the value byte, so
  // index 1 changes the value and leaves the tag intact.
  badBytes[1] = 5;  // command 5 is not a command
  pb::MSync corrupt;
  corrupt.set_command(pb::MSync_Command_SYNC);
  corrupt.set_compress_algorimth(1);
  corrupt.set_payload("not zlib");
  struct Case {
    const char* what;
    std::string bytes;
    CompressionBase* compressor;
  };
  const Case cases[] = {
      {"length 0", lengthPrefixed(""), &zlib},
      {"not an MSync", lengthPrefixed("\xff\xff\xff\xff"), &zlib},
      {"no command", lengthPrefixed(noCommand.SerializeAsString()), &zlib},
      {"command 5", lengthPrefixed(badBytes), &zlib},
      {"payload does not inflate", lengthPrefixed(corrupt.SerializeAsString()), &zlib},
      {"compressed without compressor", frame(2, "", true), nullptr},
  };
  for (const auto& c : cases) {
    commands.events.clear();
    // A good frame follows in the same chunk: the length prefix still tells where the bad one
    // ends, so exactly one error is reported and the notice gets through. It is uncompressed, so
    // it also works in the case without a compressor.
    parser.feed(c.bytes + frame(2, ""), c.compressor);
    EXPECT_EQ(commands.events, (std::vector<std::string>{"error", "notice:"})) << c.what;
  }
}

TEST_F(ParserTest, UndecodableBodyOfAValidCommandIsDispatchedWithWhatDecoded) {
  // Only the body is damaged here; the envelope and its command are readable. That is why a sync
  // with empty values is dispatched, where a broken envelope would report an error.
  parser.feed(frame(0, "\x08"), &zlib);  // a varint tag without value
  EXPECT_EQ(commands.events, std::vector<std::string>{"sync:0:0"});
}

TEST_F(ParserTest, OverlongFrameIsAnErrorWithoutWaitingForItsBytes) {
  std::string header(4, '\0');
  MSync::writeLength(Parser::kMaxFrameLength + 1, header.data());
  // The trailing bytes are dropped along with the header. After a refused length there is no
  // telling where the next frame starts, so they must not be read as one.
  parser.feed(header + "trailing", &zlib);
  EXPECT_EQ(commands.events, std::vector<std::string>{"error"});
  EXPECT_EQ(parser.bufferedSize(), 0u);

  // Exactly the limit is accepted and waited for.
  commands.events.clear();
  MSync::writeLength(Parser::kMaxFrameLength, header.data());
  parser.feed(header, &zlib);
  EXPECT_TRUE(commands.events.empty());
  EXPECT_EQ(parser.bufferedSize(), 4u);
}

TEST_F(ParserTest, ResetDropsAHalfFrame) {
  const std::string f = frame(2, "");
  // Five bytes are the complete length prefix and one byte of the body. Without the reset, the
  // next frame's bytes would be taken as the rest of this one.
  parser.feed(f.substr(0, 5), &zlib);
  parser.reset();
  parser.feed(frame(1, ""), &zlib);
  EXPECT_EQ(commands.events, std::vector<std::string>{"unread:0"});
}

TEST_F(ParserTest, ResetFromInsideAHandlerDropsTheRestOfTheChunk) {
  // Calls reset() from inside the callback, while feed() is still running on the same parser.
  // After the callback returns, feed() must not go on with the position or buffer it had before.
  struct Resetting : RecordingCommands {
    Parser* parser = nullptr;
    void handleError() override {
      RecordingCommands::handleError();
      parser->reset();
    }
  } resetting;
  Parser p(&resetting, nullptr);
  // Parser and handler need each other's address, so the pointer is filled in after both exist and
  // before the first feed().
  resetting.parser = &p;
  p.feed(lengthPrefixed("") + frame(2, ""), &zlib);
  EXPECT_EQ(resetting.events, std::vector<std::string>{"error"});
  // The reset discards only what was pending; the parser accepts a new frame right away.
  p.feed(frame(1, ""), &zlib);
  EXPECT_EQ(resetting.events, (std::vector<std::string>{"error", "unread:0"}));

  // The same when the resetting frame was completed from an earlier chunk.
  resetting.events.clear();
  const std::string bad = lengthPrefixed("");
  // Two of the four prefix bytes stay buffered, so the next call has to complete the frame from
  // the buffer instead of reading it straight from the chunk.
  p.feed(bad.substr(0, 2), &zlib);
  p.feed(bad.substr(2) + frame(2, ""), &zlib);
  EXPECT_EQ(resetting.events, std::vector<std::string>{"error"});
  EXPECT_EQ(p.bufferedSize(), 0u);
}

TEST_F(ParserTest, NoHandlerDropsFramesSilently) {
  Parser p(nullptr, &sink);
  // One usable and one unusable frame: both must be consumed without calling the missing handler,
  // leaving nothing buffered.
  p.feed(frame(2, "") + lengthPrefixed(""), &zlib);
  EXPECT_EQ(p.bufferedSize(), 0u);
}

TEST(LogSinkTest, LevelAndAreaMaskSelectHandlers) {
  LogSink sink;
  LogCollector all, clientOnly, errorsOnly;
  sink.registerLogHandler(0, 0xffffff, &all);
  sink.registerLogHandler(0, 1, &clientOnly);
  sink.registerLogHandler(2, 0xffffff, &errorsOnly);
  // The arguments are level, area and text. A handler gets a line when its level is at least the
  // registered one and its area shares a bit with the mask. Here area 2 misses mask 1 and level 1
  // is below 2, so only the first collector gets it.
  sink.log(1, 2, "connection line");
  sink.log(2, 1, "client error");
  EXPECT_EQ(all.all().size(), 2u);
  ASSERT_EQ(clientOnly.all().size(), 1u);
  EXPECT_EQ(clientOnly.all()[0].text, "client error");
  EXPECT_EQ(errorsOnly.all().size(), 1u);
  // Only the catch-all handler accepts this pair. Once it is removed the answer turns false,
  // although two other handlers are still registered.
  EXPECT_TRUE(sink.wants(1, 2));
  sink.removeLogHandler(&all);
  EXPECT_FALSE(sink.wants(1, 2));
  // Registering again replaces the entry.
  sink.registerLogHandler(2, 2, &clientOnly);
  // The earlier entry, level 0 with mask 1, would have accepted this line. The count staying at
  // one shows that it is gone and not merely joined by the new entry.
  sink.log(1, 1, "dropped");
  EXPECT_EQ(clientOnly.all().size(), 1u);
}

}  // namespace
