#pragma once
// Groups of the sandbox's IM model and the MUC operations its sync server
// read, for the tests of the group layers.

#include <string>
#include <utility>
#include <vector>

#include "im/protocol/generated/msync.pb.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/ImSyncServer.h"

namespace ovtest {

// A group named "Group <id>", described "about <id>", of style 0 to 3.
inline sandbox::ImGroup sandboxGroup(const std::string& id,
                                     const std::string& owner,
                                     std::vector<std::string> members,
                                     int style = 0,
                                     int maxUsers = 200) {
  sandbox::ImGroup g;
  g.id = id;
  g.name = "Group " + id;
  g.description = "about " + id;
  g.owner = owner;
  g.members = std::move(members);
  g.isPublic = style >= 2;
  g.membersOnly = style == 2;
  g.allowInvites = style == 1;
  g.maxUsers = maxUsers;
  return g;
}

// The MUC operations the sync server read from `user`, in order.
inline std::vector<quillon::pb::MUCBody> mucUploads(const sandbox::ImSyncServer& sync,
                                                    const std::string& user) {
  namespace pb = quillon::pb;
  std::vector<pb::MUCBody> out;
  for (const auto& f : sync.received(sandbox::ImSyncServer::kCommandSync)) {
    pb::CommSyncUL ul;
    if (f.user != user || !ul.ParseFromString(f.payload) || !ul.has_meta() ||
        ul.meta().ns() != pb::Meta_NameSpace_MUC)
      continue;
    pb::MUCBody body;
    if (body.ParseFromString(ul.meta().payload()))
      out.push_back(body);
  }
  return out;
}

// The names an operation is addressed to.
inline std::vector<std::string> mucTos(const quillon::pb::MUCBody& body) {
  std::vector<std::string> names;
  for (const auto& to : body.tos())
    names.push_back(to.name());
  return names;
}

}  // namespace ovtest
