// Every API route of the local service. A new area adds its file here.
import type { Route } from "../http";
import { authRoutes } from "./auth";
import { entityRoutes } from "./entities";
import { chatRoutes } from "./chat";
import { focusRoutes } from "./focus";
import { friendRoutes } from "./friends";
import { journalRoutes } from "./journal";
import { noteRoutes } from "./notes";
import { taskRoutes } from "./tasks";

export const routes: Route[] = [...authRoutes, ...taskRoutes, ...focusRoutes, ...friendRoutes, ...noteRoutes, ...journalRoutes, ...entityRoutes, ...chatRoutes];
