// Made-up identity tokens for tests and journeys: "fake-idtoken:<uid>:<email>:<first>:<last>"
// (names may be empty). Only a test service believes them.
import { HttpError } from "../http";
import type { IdentityVerifier } from "../identity";

export const madeUpIdentities: IdentityVerifier = {
  async verify(_provider, value) {
    if (typeof value !== "string" || !value.startsWith("fake-idtoken:")) {
      throw new HttpError(401, "The sign-in token is not valid.");
    }
    const [, uid = "", email = "", firstName = "", lastName = ""] = value.split(":");
    if (uid === "" || email === "") throw new HttpError(401, "The sign-in token is not valid.");
    return { uid, email, firstName, lastName, emailVerified: true };
  },
};

/** Every code a test service issues is this one. */
export const TEST_CODE = "123456";
