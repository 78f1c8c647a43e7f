#include "tools/sandbox/ImDemoMessages.h"

#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "platform/dispatch/Clock.h"
#include "tools/sandbox/DemoAudio.h"
#include "tools/sandbox/DemoImage.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/ImSyncServer.h"
#include "tools/sandbox/Json.h"

namespace sandbox {

namespace pb = quillon::pb;

namespace {

using Content = pb::MessageBody::Content;

double number(const rapidjson::Value& obj, const char* key) {
  return obj.HasMember(key) && obj[key].IsNumber() ? obj[key].GetDouble() : 0;
}

// FNV-1a over `text`, from `seed`.
uint64_t fnv1a(const std::string& text, uint64_t seed = 14695981039346656037ull) {
  uint64_t hash = seed;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex64(uint64_t value) {
  static const char* const kHex = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4)
    out[static_cast<size_t>(i)] = kHex[value & 15];
  return out;
}

// 32 hex digits that a demo message's key and a role name always give.
std::string lastingHex(const std::string& key, const std::string& role) {
  const std::string text = key + "/" + role;
  return hex64(fnv1a(text)) + hex64(fnv1a(text, fnv1a("orvanta demo attachment")));
}

// Adds a file to the model: under a uuid and secret of its own that every
// run gives it again when `lasting` names it (a demo message's key and the
// file's role), so that a client keeping the remote path from an earlier run
// of a server that keeps its state finds the file there; else new ones.
ImFile addFile(ImModel& model, std::string bytes, const std::string& type,
               const std::string& lasting) {
  if (lasting.empty())
    return model.addFile(std::move(bytes), type);
  const std::string h = lastingHex(lasting, "uuid");
  return model.putFile(h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" +
                           h.substr(16, 4) + "-" + h.substr(20),
                       lastingHex(lasting, "secret"), std::move(bytes), type);
}

// Adds the file to the model and writes its remote path, secret and length
// into the content (and, for an image, the same path as the thumbnail's,
// served with the "thumbnail" header).
void attach(Content& content, ImModel& model, const std::string& uri, std::string bytes,
            const std::string& type, bool thumbnail, const std::string& lasting) {
  const int length = static_cast<int>(bytes.size());
  const ImFile file = addFile(model, std::move(bytes), type, lasting);
  const std::string thumb = DemoImage::png(file.uuid, 32, 32);
  model.setThumbnail(file.uuid, thumb);
  content.set_remotepath(uri + "/" + file.uuid);
  content.set_secretkey(file.secret);
  content.set_filelength(length);
  if (thumbnail) {
    content.set_thumbnailremotepath(uri + "/" + file.uuid);
    content.set_thumbnailsecretkey(file.secret);
    content.set_thumbnaildisplayname("thumb_" + content.displayname());
  }
}

// `lasting`: the message's key when its files are to be the same in every
// run (see addFile()), else empty.
bool fillContent(const rapidjson::Value& m, Content& content, ImModel& model, const std::string& uri,
                 DemoAudio& audio, const std::string& lasting) {
  const std::string thumbLasting = lasting.empty() ? lasting : lasting + "/thumbnail";
  const std::string type = json::text(m, "type");
  const std::string name = json::text(m, "name");
  const int width = static_cast<int>(number(m, "width"));
  const int height = static_cast<int>(number(m, "height"));
  if (type == "text") {
    content.set_type(Content::TEXT);
    content.set_text(json::text(m, "text"));
  } else if (type == "image") {
    content.set_type(Content::IMAGE);
    content.set_displayname(name);
    attach(content, model, uri, DemoImage::png(name, width, height), "image/png", true,
           lasting);
    content.mutable_size()->set_width(width);
    content.mutable_size()->set_height(height);
    content.mutable_thumbnailsize()->set_width(32);
    content.mutable_thumbnailsize()->set_height(32);
  } else if (type == "voice") {
    content.set_type(Content::VOICE);
    content.set_displayname(name);
    attach(content, model, uri, audio.voiceClip(name), "audio/amr", false, lasting);
    content.set_duration(static_cast<int>(number(m, "duration")));
  } else if (type == "video") {
    content.set_type(Content::VIDEO);
    content.set_displayname(name);
    attach(content, model, uri, "demo video " + name, "video/mp4", false, lasting);
    // A video's thumbnail is a picture file of its own, as a sending client
    // uploads it: the client fetches it as it is, without the "thumbnail"
    // header that answers an image's small copy.
    const ImFile thumb =
        addFile(model, DemoImage::png("thumb_" + name, 32, 32), "image/png", thumbLasting);
    content.set_thumbnailremotepath(uri + "/" + thumb.uuid);
    content.set_thumbnailsecretkey(thumb.secret);
    content.set_thumbnaildisplayname("thumb_" + name);
    content.set_duration(static_cast<int>(number(m, "duration")));
    content.mutable_size()->set_width(width);
    content.mutable_size()->set_height(height);
  } else if (type == "location") {
    content.set_type(Content::LOCATION);
    content.set_latitude(number(m, "latitude"));
    content.set_longitude(number(m, "longitude"));
    content.set_address(json::text(m, "address"));
  } else if (type == "file") {
    content.set_type(Content::FILE);
    content.set_displayname(name);
    attach(content, model, uri, json::text(m, "text"), "text/plain", false, lasting);
  } else {
    return false;
  }
  return true;
}

void addExtension(pb::MessageBody& body, const std::string& key, const rapidjson::Value& value) {
  pb::KeyValue* kv = body.add_exts();
  kv->set_key(key);
  if (value.IsBool()) {
    kv->set_type(pb::KeyValue::BOOL);
    kv->set_varint_value(value.GetBool() ? 1 : 0);
  } else if (value.IsInt()) {
    kv->set_type(pb::KeyValue::INT);
    kv->set_varint_value(value.GetInt());
  } else if (value.IsNumber()) {
    kv->set_type(pb::KeyValue::DOUBLE);
    kv->set_double_value(value.GetDouble());
  } else if (value.IsString()) {
    kv->set_type(pb::KeyValue::STRING);
    kv->set_string_value(value.GetString(), value.GetStringLength());
  } else {
    kv->set_type(pb::KeyValue::JSON_STRING);
    kv->set_string_value(json::write(value));
  }
}

}  // namespace

std::string demoMessageKey(const rapidjson::Value& message) {
  // FNV-1a over the entry's compact JSON text.
  return hex64(fnv1a(json::write(message)));
}

int deliverImDemoMessages(const rapidjson::Value& im, ImModel& model, ImSyncServer& sync,
                          const std::string& appKey, const std::string& chatFilesUri,
                          const std::string& webBase, const DemoDeliveryHooks& hooks) {
  if (!im.IsObject() || !im.HasMember("messages") || !im["messages"].IsArray()) return 0;
  static DemoAudio audio;  // clips are made once per process, then served from its cache
  int delivered = 0;
  for (const auto& m : im["messages"].GetArray()) {
    if (!m.IsObject()) continue;
    const std::string from = json::text(m, "from");
    const std::string group = json::text(m, "group");
    const std::string to = group.empty() ? json::text(m, "to") : group;
    if (from.empty() || to.empty()) continue;

    // Only the recipients still to get it: nothing is made for a message
    // every recipient has.
    const std::string key = hooks.wanted || hooks.delivered ? demoMessageKey(m) : std::string();
    std::vector<std::string> recipients;
    if (group.empty()) {
      recipients.push_back(to);
    } else if (const auto g = model.group(group)) {
      for (const std::string& member : g->members)
        if (member != from) recipients.push_back(member);
    }
    if (hooks.wanted)
      std::erase_if(recipients, [&](const std::string& user) { return !hooks.wanted(key, user); });
    // A message kept from an earlier run keeps its files on the server, as
    // a server's store does: those of one every recipient took before are
    // served still, under the same paths.
    pb::MessageBody body;
    if (!fillContent(m, *body.add_contents(), model, chatFilesUri, audio, key)) continue;
    if (recipients.empty()) continue;
    body.set_type(group.empty() ? pb::MessageBody::CHAT : pb::MessageBody::GROUPCHAT);
    body.mutable_from()->set_name(from);
    body.mutable_to()->set_name(to);
    if (m.HasMember("ext") && m["ext"].IsObject()) {
      rapidjson::Document ext;
      ext.CopyFrom(m["ext"], ext.GetAllocator());
      json::substitute(ext, ext.GetAllocator(), {{"web", webBase}});
      for (const auto& member : ext.GetObject())
        addExtension(body, std::string(member.name.GetString(), member.name.GetStringLength()),
                     member.value);
    }

    pb::Meta meta;
    meta.set_ns(pb::Meta_NameSpace_CHAT);
    meta.mutable_from()->set_app_key(appKey);
    meta.mutable_from()->set_name(from);
    meta.mutable_from()->set_domain(ImModel::kChatDomain);
    meta.mutable_to()->set_app_key(appKey);
    meta.mutable_to()->set_name(to);
    meta.mutable_to()->set_domain(group.empty() ? std::string(ImModel::kChatDomain)
                                                : std::string("conference.") + ImModel::kChatDomain);
    meta.set_payload(body.SerializeAsString());
    // Dated in the past, so a chat of them shows time rows between them.
    if (m.HasMember("minutes_ago") && m["minutes_ago"].IsNumber())
      meta.set_timestamp(
          static_cast<uint64_t>(dispatch::Clock::wallMillis() -
                                static_cast<int64_t>(m["minutes_ago"].GetDouble() * 60000)));

    for (const std::string& user : recipients) {
      const uint64_t queueKey = sync.deliver(user, meta);
      if (hooks.delivered) hooks.delivered(key, user, queueKey);
    }
    ++delivered;
  }
  return delivered;
}

}  // namespace sandbox
