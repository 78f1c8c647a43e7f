/*
 * Ties a manager to its core client and answers login and connection questions, with false when
 * there is no client.
 */
#include "im/client/QXManager.h"

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXReachability.h"

// Members initialise in declaration order, and client_ comes before clientOwner_, so get() runs
// before the move empties the pointer. Declaring them the other way round would leave client_
// null.
QXManager::QXManager(std::shared_ptr<quillon::QXChatClient> client,
                     std::shared_ptr<QXReachability> reachability)
    : client_(client.get()), _reachability(std::move(reachability)), clientOwner_(std::move(client)) {}

QXManager::~QXManager() = default;

bool QXManager::_isLoggedIn() const { return client_ && client_->isLoggedIn(); }

bool QXManager::_isConnected() const { return client_ && client_->isConnected(); }
