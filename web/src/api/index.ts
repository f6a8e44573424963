export * from "./client";
export * from "./records";
export * from "./dates";
export * from "./text";
export * from "./replies";
