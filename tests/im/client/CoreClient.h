#pragma once
// A second user of the IM service as a bare core client over the sandbox,
// in its own work folder: the other side of the client interface's tests
// (an owner removing the user, destroying a group...).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "im/chatclient/QXChatClient.h"
#include "im/groups/QXGroupManagerInterface.h"
#include "im/runtime/QXError.h"
#include "im/session/QXChatConfigs.h"
#include "tests/support/Eventually.h"

namespace qxtest {

class CoreClient {
 public:
  CoreClient(const std::string& appKey, const std::string& work, const std::string& listUrl) {
    auto configs = std::make_shared<quillon::QXChatConfigs>("", work, appKey, 0);
    configs->privateConfigs->serverListUrl = listUrl;
    client_ = quillon::QXChatClient::create(configs);
  }
  ~CoreClient() {
    if (client_->isLoggedIn())
      client_->logout();
  }

  // Logs in and waits for the connection.
  ::testing::AssertionResult login(const std::string& user, const std::string& password) {
    auto error = client_->login(user, password);
    if (error && error->code != quillon::QXError::QX_NO_ERROR)
      return ::testing::AssertionFailure() << "login " << error->code;
    if (!ovtest::eventually([&] { return client_->isConnected(); }))
      return ::testing::AssertionFailure() << "not connected";
    // The joined groups, so the group operations know them.
    quillon::QXError listError;
    groups().fetchAllMyGroups(listError);
    if (listError.code != quillon::QXError::QX_NO_ERROR)
      return ::testing::AssertionFailure() << "groups " << listError.code;
    return ::testing::AssertionSuccess();
  }

  quillon::QXGroupManagerInterface& groups() { return *client_->getGroupManager(); }

  // A group operation's code.
  template <class Operation>
  int32_t run(Operation operation) {
    quillon::QXError error;
    operation(groups(), error);
    return error.code;
  }

 private:
  std::unique_ptr<quillon::QXChatClient> client_;
};

}  // namespace qxtest
