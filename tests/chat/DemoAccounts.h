#pragma once
// The sandbox IM server's demo accounts the chat tests sign in with.

// The demo parent's IM account and password.
inline constexpr const char* kParent = "ovp20001";
inline constexpr const char* kParentPassword = "ov20001im";
// The other parent of the one-to-one chats.
inline constexpr const char* kPeer = "ovp29999";
