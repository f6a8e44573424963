/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly TOLVAR_API_BASE_URL?: string;
  readonly TOLVAR_FIREBASE_API_KEY?: string;
  readonly TOLVAR_FIREBASE_AUTH_DOMAIN?: string;
  readonly TOLVAR_FIREBASE_PROJECT_ID?: string;
  readonly TOLVAR_FIREBASE_STORAGE_BUCKET?: string;
  readonly TOLVAR_FIREBASE_MESSAGING_SENDER_ID?: string;
  readonly TOLVAR_FIREBASE_APP_ID?: string;
  readonly TOLVAR_TILE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
