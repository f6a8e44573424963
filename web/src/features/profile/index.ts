// Profile and settings: who is signed in, and the account's settings.
export { ProfilePage, SavedTick, SettingsSection } from "./ProfilePage";
