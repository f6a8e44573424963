import { describe, expect, it, vi } from "vitest";
import { FirebaseError } from "firebase/app";
import type { AuthProvider, UserCredential } from "firebase/auth";
import { ApiError } from "../../api";
import { providerNames, signInErrorText, socialSignIn } from "./identity";

// A build with the identity provider's settings (read when the module loads).
vi.hoisted(() => {
  Object.assign(import.meta.env, {
    TOLVAR_FIREBASE_API_KEY: "test-key",
    TOLVAR_FIREBASE_AUTH_DOMAIN: "auth.tolvar.test",
    TOLVAR_FIREBASE_PROJECT_ID: "tolvar-test",
    TOLVAR_FIREBASE_APP_ID: "1:0:web:test",
  });
});

// The SDK's auth instance and pop-up are replaced; its provider classes and
// its reading of the sign-in result are the real ones.
const popup = vi.hoisted(() => ({ run: null as null | ((provider: AuthProvider) => Promise<unknown>) }));

vi.mock("firebase/auth", async (importOriginal) => {
  const actual = await importOriginal<typeof import("firebase/auth")>();
  return {
    ...actual,
    getAuth: () => ({ name: "test-auth" }),
    signInWithPopup: (_auth: unknown, provider: AuthProvider) => popup.run!(provider),
  };
});

interface ResultShape {
  providerId?: string;
  profile?: Record<string, unknown> | null;
  displayName?: string | null;
  email?: string | null;
  idToken?: string;
}

/** A sign-in result shaped as the SDK returns it from a pop-up. */
function sdkResult({ providerId = "google.com", profile = null, displayName = null, email = null, idToken = "id-1" }: ResultShape) {
  return {
    providerId,
    operationType: "signIn",
    user: { displayName, email, isAnonymous: false, getIdToken: async () => idToken },
    _tokenResponse: { providerId, ...(profile ? { rawUserInfo: JSON.stringify(profile) } : {}) },
  } as unknown as UserCredential;
}

describe("providerNames", () => {
  it.each<[string, ResultShape, string | null, string | null]>([
    ["given and family name", { profile: { given_name: "Ana", family_name: "Silva" }, displayName: "A S" }, "Ana", "Silva"],
    ["Apple's firstName and lastName", { providerId: "apple.com", profile: { firstName: "Bo", lastName: "Kim" } }, "Bo", "Kim"],
    ["given_name wins over firstName", { profile: { given_name: "Ana", firstName: "Other", family_name: "Silva" } }, "Ana", "Silva"],
    ["display name only", { displayName: "Ana Maria Silva" }, "Ana", "Maria Silva"],
    ["display name with odd spacing", { displayName: "  Ana \t Maria   Silva " }, "Ana", "Maria Silva"],
    ["a one-word display name", { displayName: "Cher" }, "Cher", null],
    ["a given name and the display name's other words", { profile: { given_name: "Ana" }, displayName: "Ana Silva" }, "Ana", "Silva"],
    ["empty profile names fall back to the display name", { profile: { given_name: "", family_name: "" }, displayName: "Li Wei" }, "Li", "Wei"],
    ["nothing at all", { displayName: null }, null, null],
    ["a blank display name", { displayName: "   " }, null, null],
    ["a name that is not text", { profile: { given_name: 42, family_name: "Doe" } }, "42", "Doe"],
  ])("%s", (_case, shape, first, last) => {
    expect(providerNames(sdkResult(shape))).toEqual({ firstName: first, lastName: last });
  });
});

describe("signInErrorText", () => {
  const sdk = (code: string) => new FirebaseError(code, `Firebase: Error (${code}).`);

  it.each<[string, unknown, string]>([
    ["pop-up closed", sdk("auth/popup-closed-by-user"), "Sign-in was cancelled."],
    ["pop-up superseded", sdk("auth/cancelled-popup-request"), "Sign-in was cancelled."],
    ["pop-up blocked", sdk("auth/popup-blocked"), "Allow pop-ups for this site, then try again."],
    ["domain not allowed", sdk("auth/unauthorized-domain"), "This browser address is not allowed for sign-in yet."],
    ["method off", sdk("auth/operation-not-allowed"), "This sign-in method is not enabled for the web app."],
    ["a code on a plain object", { code: "auth/popup-blocked" }, "Allow pop-ups for this site, then try again."],
    ["another SDK code", sdk("auth/invalid-api-key"), "Firebase: Error (auth/invalid-api-key)."],
    ["the service's failure", new ApiError("Could not reach Tolvar. Check your connection and try again.", 0), "Could not reach Tolvar. Check your connection and try again."],
    ["an Error without a message", new Error(""), "Sign-in failed. Please try again."],
    ["an object with an unknown code", { code: 17 }, "Sign-in failed. Please try again."],
    ["a text", "popup-closed", "Sign-in failed. Please try again."],
    ["nothing", undefined, "Sign-in failed. Please try again."],
    ["null", null, "Sign-in failed. Please try again."],
  ])("%s", (_case, failure, text) => {
    expect(signInErrorText(failure)).toBe(text);
  });
});

describe("socialSignIn", () => {
  it("asks Google for the account chooser and the e-mail, and returns the identity", async () => {
    let seen: AuthProvider | null = null;
    popup.run = async (provider) => {
      seen = provider;
      return sdkResult({ idToken: "tok-g", email: "ana@example.com", profile: { given_name: "Ana", family_name: "Silva" } });
    };
    const identity = await socialSignIn("google");
    const google = seen as unknown as { providerId: string; getScopes(): string[]; getCustomParameters(): object };
    expect(google.providerId).toBe("google.com");
    expect(google.getScopes()).toContain("email");
    expect(google.getCustomParameters()).toEqual({ prompt: "select_account" });
    expect(identity).toEqual({ idToken: "tok-g", email: "ana@example.com", firstName: "Ana", lastName: "Silva" });
  });

  it("signs in with Apple through the generic provider; a missing e-mail is empty", async () => {
    let seen: AuthProvider | null = null;
    popup.run = async (provider) => {
      seen = provider;
      return sdkResult({ providerId: "apple.com", idToken: "tok-a", email: null, displayName: "Bo" });
    };
    const identity = await socialSignIn("apple");
    const apple = seen as unknown as { providerId: string; getScopes(): string[]; getCustomParameters(): object };
    expect(apple.providerId).toBe("apple.com");
    expect(apple.getScopes()).toEqual(["email"]);
    expect(apple.getCustomParameters()).toEqual({});
    expect(identity).toEqual({ idToken: "tok-a", email: "", firstName: "Bo", lastName: null });
  });

  it("fails with the SDK's own error", async () => {
    const closed = new FirebaseError("auth/popup-closed-by-user", "Firebase: Error (auth/popup-closed-by-user).");
    popup.run = async () => {
      throw closed;
    };
    await expect(socialSignIn("google")).rejects.toBe(closed);
  });
});
