#include "im/client/QXManager.h"

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXReachability.h"

QXManager::QXManager(quillon::QXChatClient* client, std::shared_ptr<QXReachability> reachability)
    : client_(client), _reachability(std::move(reachability)) {}

QXManager::~QXManager() = default;

bool QXManager::_isLoggedIn() const { return client_ && client_->isLoggedIn(); }

bool QXManager::_isConnected() const { return client_ && client_->isConnected(); }
