#pragma once
// Names of the notifications the chat screens send one another; the payload
// travels as the notification's object.

// A group's chat history is to be deleted; object: the group id.
inline constexpr const char* kRemoveAllMessagesNotification = "RemoveAllMessages";
// A class notice reply arrived; object: the whole reply, whose
// "student_id_dynamic" is the group's pupil.
inline constexpr const char* kStudentIdInGroupNotification = "studentIdInGroup";
// A member-list fetch stored its members' profiles (nickname and avatar);
// object: the array of their IM user names. The chat screens show the rows
// of those senders again with them. Posted on the main queue.
inline constexpr const char* kChatUserProfilesSavedNotification = "ChatUserProfilesSaved";
