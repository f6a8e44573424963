// Who a Google or Apple sign-in says the user is. The client sends the ID
// token the identity provider issued; the service believes it only once its
// signature checks out against the provider's published keys.
import { createRemoteJWKSet, errors, jwtVerify, type JWTPayload, type JWTVerifyGetKey } from "jose";
import { HttpError } from "./http";

export type Provider = "google" | "apple";

/** What a verified ID token says about the user. */
export interface IdentityClaims {
  /** The identity provider's user id. */
  uid: string;
  email: string;
  firstName: string;
  lastName: string;
  /** Whether the provider vouches that the e-mail address is the user's. */
  emailVerified: boolean;
}

export interface IdentityVerifier {
  /** The token's claims; throws HttpError when it is not a valid sign-in. */
  verify(provider: Provider, idToken: unknown): Promise<IdentityClaims>;
}

const PROVIDER_NAMES: Record<Provider, string> = { google: "Google", apple: "Apple" };

/** A service without an identity project refuses provider sign-in, saying why. */
export const noIdentityProvider: IdentityVerifier = {
  async verify(provider) {
    throw new HttpError(
      503,
      `${PROVIDER_NAMES[provider]} sign-in is not set up for this Tolvar service: it needs the identity provider's project id (TOLVAR_FIREBASE_PROJECT_ID). Sign in with your e-mail instead.`,
    );
  },
};

export function providerName(provider: Provider): string {
  return PROVIDER_NAMES[provider];
}

/** Where Firebase publishes the keys that sign its ID tokens (as a JSON Web Key Set). */
export const FIREBASE_KEYS_URL = "https://www.googleapis.com/service_accounts/v1/jwk/securetoken@system.gserviceaccount.com";

const SIGN_IN_PROVIDERS: Record<Provider, string> = { google: "google.com", apple: "apple.com" };

const invalid = () => new HttpError(401, "The sign-in token is not valid. Sign in again.");

/**
 * ID tokens issued by the identity project `projectId`: an RS256 signature by
 * one of the published keys, this project as issuer and audience, not expired,
 * and a sign-in through the provider asked for.
 */
export function firebaseIdentity(projectId: string, keys: JWTVerifyGetKey = createRemoteJWKSet(new URL(FIREBASE_KEYS_URL))): IdentityVerifier {
  return {
    async verify(provider, idToken) {
      if (typeof idToken !== "string" || idToken === "" || idToken.length > 8192) throw invalid();
      let payload: JWTPayload;
      try {
        ({ payload } = await jwtVerify(idToken, keys, {
          issuer: `https://securetoken.google.com/${projectId}`,
          audience: projectId,
          algorithms: ["RS256"],
        }));
      } catch (error) {
        if (error instanceof errors.JWTExpired) throw new HttpError(401, "The sign-in has expired. Sign in again.");
        const keysUnreachable = !(error instanceof errors.JOSEError) || error instanceof errors.JWKSTimeout || error instanceof errors.JWKSInvalid;
        if (keysUnreachable) {
          throw new HttpError(
            503,
            `${providerName(provider)} sign-in could not be checked: the service cannot reach the identity provider's keys. Check your connection and try again.`,
          );
        }
        throw invalid();
      }
      const firebase = payload.firebase as { sign_in_provider?: unknown } | undefined;
      const authTime = payload.auth_time;
      if (typeof payload.sub !== "string" || payload.sub === "" || payload.sub.length > 128) throw invalid();
      if (typeof authTime !== "number" || authTime * 1000 > Date.now() + 5 * 60_000) throw invalid();
      if (firebase?.sign_in_provider !== SIGN_IN_PROVIDERS[provider]) throw invalid();
      const email = typeof payload.email === "string" ? payload.email : "";
      if (email === "") throw new HttpError(400, `Your ${providerName(provider)} account shares no e-mail address with Tolvar.`);
      const [firstName = "", ...rest] = (typeof payload.name === "string" ? payload.name : "").trim().split(/\s+/);
      return { uid: payload.sub, email, firstName, lastName: rest.join(" "), emailVerified: payload.email_verified === true };
    },
  };
}
