// The friends feature's public pieces.
export { FriendsPage } from "./FriendsPage";
export { TrophyIllustration } from "./TrophyIllustration";
export { boardRows, friendsSinceLabel, readLookup, relationshipLabel, relationshipLabels } from "./friendsMeta";
