// The friends slice: the friends and the requests in both directions, and the
// calls that change them (each followed by a reload of the three lists).
import { apiRequest, type UserLookup } from "../api";
import type { StoreContext } from "./slice";
import type { FriendActions } from "./types";
import { listOf } from "./wire";

export function createFriendActions(store: StoreContext): FriendActions {
  const actions: FriendActions = {
    refreshFriends() {
      return store.tracked("friends", async () => {
        const epoch = store.userEpoch();
        const [friends, incoming, outgoing] = await Promise.all([
          apiRequest("/friends"),
          apiRequest("/friends/requests/incoming"),
          apiRequest("/friends/requests/outgoing"),
        ]);
        store.forEpoch(epoch, () => ({
          friends: listOf(friends),
          incoming: listOf(incoming),
          outgoing: listOf(outgoing),
          friendsLoaded: true,
        }));
      });
    },
    ensureFriends() {
      return store.ensure("friends", () => !store.state().friendsLoaded, () => actions.refreshFriends());
    },
    async lookupFriend(username) {
      return (await apiRequest("/friends/lookup", { body: { username } })) as UserLookup;
    },
    async sendFriendRequest(username) {
      await apiRequest("/friends/requests", { body: { username } });
      await actions.refreshFriends();
    },
    async acceptRequest(id) {
      await apiRequest(`/friends/requests/${id}/accept`, { method: "PATCH", body: {} });
      await actions.refreshFriends();
    },
    async rejectRequest(id) {
      await apiRequest(`/friends/requests/${id}/reject`, { method: "PATCH", body: {} });
      await actions.refreshFriends();
    },
    async cancelRequest(id) {
      await apiRequest(`/friends/requests/${id}`, { method: "DELETE" });
      await actions.refreshFriends();
    },
    async unfriend(userId) {
      await apiRequest(`/friends/${userId}`, { method: "DELETE" });
      await actions.refreshFriends();
    },
  };
  return actions;
}
