// Who a Google or Apple sign-in says the user is. The client sends the ID
// token the identity provider issued; the service believes it only once its
// signature checks out against the provider's published keys.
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
