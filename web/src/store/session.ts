// The session slice: sign-in and sign-up, sign-out, the account's settings,
// the per-user flags of this device and the toast.
import {
  ApiError,
  apiRequest,
  canonicalTimeZone,
  deviceTimeZone,
  isRegistrationRequired,
  mapUser,
  saveTokens,
  type User,
} from "../api";
import { clearLostSave, flushEditors, keptDrafts, removeUserDrafts, sendKeptDrafts, setDraftOwner } from "./drafts";
import type { StoreContext } from "./slice";
import {
  ONBOARDED_KEY,
  consentKey,
  deviceKey,
  personaKey,
  readDevicePersona,
  readFlag,
  timezoneKey,
  writeCachedUser,
} from "./storage";
import type { SessionActions } from "./types";
import { isObject, notEmpty, type Wire } from "./wire";

export function createSessionActions(store: StoreContext): SessionActions {
  /** How many times sign-out has stopped to ask; each stop gets a number of its own. */
  let signOutAsks = 0;

  /** A per-user flag was written: read consent and the zone confirmation again. */
  function rereadFlags(): void {
    const user = store.state().user;
    if (!user) return;
    store.set({ consent: readFlag(consentKey(user.id)), tzConfirmed: readFlag(timezoneKey(user.id)) });
  }

  function setUser(user: User): void {
    writeCachedUser(user);
    store.set({ user });
  }

  /**
   * A sign-in counts only when its reply carries both tokens and a user record
   * with an id. Anything less (an empty body, `data` null, a text) is a failed
   * sign-in: nothing is stored, and the error has no text of its own, so the
   * screen shows its own failure sentence.
   */
  function storeSession(reply: unknown): void {
    const r = isObject(reply) ? reply : {};
    const token = (value: unknown) => typeof value === "string" && value !== "";
    const wireUser = isObject(r.user) ? r.user : null;
    const id = wireUser ? mapUser(wireUser).id : 0;
    if (!token(r.accessToken) || !token(r.refreshToken) || id === 0) throw new ApiError("", 200);
    saveTokens(r.accessToken, r.refreshToken);
    store.set({ sessionEnded: false });
    let user = mapUser(r.user);
    const persona = readDevicePersona(user.id);
    if (persona !== null) user = { ...user, personaId: persona };
    setUser(user);
  }

  async function whileBusy<T>(run: () => Promise<T>): Promise<T> {
    store.set({ busy: true });
    try {
      return await run();
    } finally {
      store.set({ busy: false });
    }
  }

  const actions: SessionActions = {
    completeOnboarding() {
      localStorage.setItem(ONBOARDED_KEY, "1");
      store.set({ onboarded: true });
    },
    acceptConsent() {
      const user = store.state().user;
      if (!user) return;
      localStorage.setItem(consentKey(user.id), "1");
      rereadFlags();
    },
    confirmTimezone() {
      const user = store.state().user;
      if (!user) return;
      localStorage.setItem(timezoneKey(user.id), "1");
      rereadFlags();
    },
    notify(text) {
      store.set({ notice: text });
    },
    dismissNotice() {
      store.set({ notice: null });
    },

    login(email, password) {
      return whileBusy(async () => {
        const device = localStorage.getItem(deviceKey(email));
        const body = device ? { email, password, device_token: device } : { email, password };
        const reply = await apiRequest("/auth/login", { body, auth: false });
        storeSession(reply);
        const given = isObject(reply) ? reply.device_token : undefined;
        if (typeof given === "string" && given !== "") localStorage.setItem(deviceKey(email), given);
      });
    },
    register(input) {
      return whileBusy(async () => {
        await apiRequest("/auth/register", {
          body: {
            first_name: input.firstName,
            last_name: input.lastName,
            email: input.email,
            password: input.password,
            username: input.username,
            timezone: input.timezone,
          },
          auth: false,
        });
        await actions.login(input.email, input.password);
      });
    },
    loginWithIdToken(provider, idToken, profile) {
      return whileBusy(async () => {
        const body: Wire = { idToken, timezone: deviceTimeZone() };
        if (profile?.firstName) body.first_name = profile.firstName;
        if (profile?.lastName) body.last_name = profile.lastName;
        try {
          const reply = await apiRequest(`/auth/${provider}-login`, { body, auth: false });
          storeSession(reply);
          return "ok" as const;
        } catch (error) {
          if (isRegistrationRequired(error)) return "register" as const;
          throw error;
        }
      });
    },
    registerWithIdToken(input) {
      return whileBusy(async () => {
        const body: Wire = { idToken: input.idToken, timezone: input.timezone };
        if (input.firstName) body.first_name = input.firstName;
        if (input.lastName) body.last_name = input.lastName;
        const reply = await apiRequest(`/auth/${input.provider}-register`, { body, auth: false });
        storeSession(reply);
      });
    },
    async logout(options) {
      const user = store.state().user;
      // What the editors hold goes out first, as when leaving an editor;
      // then the words kept on this device whose editor has gone (a failed
      // save, a new note from before a reload). Words the service still does
      // not hold stop the sign-out, every time, until the user says to sign
      // out anyway; then nothing of this user's writing stays on the device.
      if (!options?.discard && user) {
        const editorsSaved = await flushEditors();
        if (store.state().user !== user) return false;
        await sendKeptDrafts(user.id);
        if (store.state().user !== user) return false;
        if (!editorsSaved || keptDrafts(user.id).length > 0) {
          signOutAsks += 1;
          store.set({ signOutHold: signOutAsks });
          return false;
        }
      }
      store.set({ signOutHold: 0 });
      setDraftOwner(null);
      if (user) removeUserDrafts(user.id);
      clearLostSave();
      try {
        await apiRequest("/auth/logout", { body: {} });
      } catch {
        // Signing out on this device does not depend on the service.
      }
      store.signOutLocally();
      return true;
    },
    releaseSignOut() {
      store.set({ signOutHold: 0 });
    },
    async claimUsername(username) {
      const reply = await apiRequest("/auth/username", { method: "PUT", body: { username } });
      const current = store.state().user;
      const replyUser = isObject(reply) ? reply.user : undefined;
      let user: User;
      if (replyUser !== undefined && replyUser !== null) user = mapUser(replyUser);
      else if (current) user = mapUser({ ...current, username });
      else return;
      setUser({ ...user, username: user.username ?? username });
    },
    async updateName(firstName, lastName) {
      await apiRequest("/auth/name", { method: "PUT", body: { first_name: firstName, last_name: lastName } });
      const user = store.state().user;
      if (user) setUser({ ...user, firstName, lastName });
    },
    async updateTimezone(zone) {
      const timezone = canonicalTimeZone(zone);
      try {
        await apiRequest("/auth/timezone", { method: "PUT", body: { timezone } });
      } catch (error) {
        if (!(error instanceof ApiError && error.status === 404)) throw error;
        store.set({ notice: "Timezone saved on this device. The server does not store it yet." });
      }
      const user = store.state().user;
      if (!user) return;
      setUser({ ...user, timezone });
      actions.confirmTimezone();
    },
    async updatePersona(personaId) {
      try {
        await apiRequest("/auth/persona", { method: "PUT", body: { persona_id: personaId } });
      } catch (error) {
        if (!(error instanceof ApiError && error.status === 404)) throw error;
        store.set({ notice: "Persona saved on this device." });
      }
      const user = store.state().user;
      if (!user) return;
      localStorage.setItem(personaKey(user.id), String(personaId));
      setUser({ ...user, personaId });
    },
    async sendOtp(phoneNumber) {
      await apiRequest("/auth/phone/send-otp", { body: { phone_number: phoneNumber }, auth: false });
    },
    async verifyOtp(phoneNumber, code) {
      const reply = await apiRequest("/auth/phone/verify-otp", {
        body: { phone_number: phoneNumber, otp_code: code },
        auth: false,
      });
      const token = isObject(reply) ? reply.phone_verification_token : undefined;
      if (!notEmpty(token)) throw new ApiError("Verification token missing", 500);
      return String(token);
    },
    async updatePhone(phoneNumber, verificationToken) {
      const reply = await apiRequest("/auth/phone", {
        method: "PUT",
        body: { phone_number: phoneNumber, phone_verification_token: verificationToken },
      });
      const replyUser = isObject(reply) ? reply.user : undefined;
      const current = store.state().user;
      if (replyUser !== undefined && replyUser !== null) setUser(mapUser(replyUser));
      else if (current) setUser(mapUser(current));
    },
    async forgotPassword(email) {
      const reply = await apiRequest("/auth/forgot-password", { body: { email }, auth: false });
      if (!isObject(reply) || reply.sent !== true) {
        throw new ApiError("We could not send a reset code for this email.", 400);
      }
      return notEmpty(reply.phone_hint) ? String(reply.phone_hint) : "the phone on this account";
    },
    async resetPassword(email, code, password) {
      await apiRequest("/auth/reset-password", { body: { email, otp_code: code, password }, auth: false });
    },
    async deleteAccount() {
      await apiRequest("/auth/account", { method: "DELETE" });
      const user = store.state().user;
      setDraftOwner(null);
      if (user) removeUserDrafts(user.id);
      store.signOutLocally();
    },
    async clearMemory() {
      await apiRequest("/privacy/memory", { method: "DELETE" });
      store.set({ notice: "AI memory cleared." });
    },
  };
  return actions;
}
