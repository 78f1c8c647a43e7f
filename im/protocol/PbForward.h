#pragma once
// Forward declarations of the generated wire classes, so node headers stay
// light; only node sources include the generated headers.

namespace quillon::pb {
class JID;
class KeyValue;
class MessageBody;
class MessageBody_Content;
class MessageBody_Content_Size;
class MSync;
class CommSyncUL;
class CommSyncDL;
class CommNotice;
class CommUnreadUL;
class CommUnreadDL;
class MetaQueue;
class Meta;
class Status;
class RedirectInfo;
class Provision;
class MUCBody;
class MUCBody_Setting;
class MUCBody_Status;
class RosterBody;
class RosterBody_Status;
class StatisticsBody;
}  // namespace quillon::pb
