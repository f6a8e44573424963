// The home dashboard: the signed-in start page and its pieces.
export { HomePage } from "./HomePage";
export { BrainDumpCard } from "./BrainDumpCard";
export { PlaneIllustration } from "./PlaneIllustration";
export { dailyQuotes, greetingInZone, noteTimeLabel, quoteOfTheDay } from "./homeText";
