import type {
  FocusSession,
  Friend,
  FriendRequest,
  LeaderboardEntry,
  Streak,
  Task,
  TaskInput,
  User,
  UserLookup,
} from "../api";

/** Every field of the store. */
export interface AppState {
  /** The start sequence has finished. */
  ready: boolean;
  user: User | null;
  /** The intro has been completed on this device. */
  onboarded: boolean;
  /** The signed-in user has given consent on this device. */
  consent: boolean;
  /** The signed-in user has confirmed the time zone on this device. */
  tzConfirmed: boolean;
  /** A sign-in or sign-up action is running. */
  busy: boolean;
  /** The toast text. */
  notice: string | null;
  /** The service refused to renew the session: the sign-in screen says it ended. */
  sessionEnded: boolean;
  /**
   * Sign-out stopped over words the service does not hold, and the user
   * decides: the number of that stop (each stop has its own), 0 when none.
   */
  signOutHold: number;
  /** The occurrences of each ISO date loaded so far. */
  tasksByDate: Readonly<Record<string, Task[]>>;
  sharedTasks: Task[];
  /** Tasks without a date; null until first loaded. */
  undatedTasks: Task[] | null;
  /** The running or paused focus flight. */
  session: FocusSession | null;
  /** Live focused seconds of the flight; changes every second while it runs. */
  elapsed: number;
  streak: Streak | null;
  leaderboard: LeaderboardEntry[];
  friends: Friend[];
  incoming: FriendRequest[];
  outgoing: FriendRequest[];
  friendsLoaded: boolean;
  focusLoaded: boolean;
  /** Each of the three focus loads on its own: whether it has succeeded once, and its last failure. */
  focusParts: FocusParts;
}

/**
 * One focus load's state: `loaded` once it has succeeded; `error` the text of
 * its last failure ("" for a failure without text), null while it has not
 * failed since its last success.
 */
export interface FocusPart {
  loaded: boolean;
  error: string | null;
}

export interface FocusParts {
  active: FocusPart;
  streak: FocusPart;
  leaderboard: FocusPart;
}

export interface RegisterInput {
  firstName: string;
  lastName: string;
  email: string;
  password: string;
  username: string;
  timezone: string;
}

export type IdTokenProvider = "google" | "apple";

export interface ProfileNames {
  firstName?: string | null;
  lastName?: string | null;
}

export interface RegisterWithIdTokenInput {
  provider: IdTokenProvider;
  idToken: string;
  timezone: string;
  firstName?: string | null;
  lastName?: string | null;
}

export type UndatedStatus = "open" | "all";
export type TaskStatus = "Pending" | "Completed";
export type DeleteMode = "single" | "future" | "all";
export type RequestId = number | string;

/** Sign-in and the account, the first-run flags and the toast. */
export interface SessionActions {
  completeOnboarding(): void;
  acceptConsent(): void;
  confirmTimezone(): void;
  notify(text: string): void;
  dismissNotice(): void;

  login(email: string, password: string): Promise<void>;
  register(input: RegisterInput): Promise<void>;
  loginWithIdToken(provider: IdTokenProvider, idToken: string, profile?: ProfileNames): Promise<"ok" | "register">;
  registerWithIdToken(input: RegisterWithIdTokenInput): Promise<void>;
  /**
   * Never fails. Resolves false, signed in still, when the editors' latest
   * changes could not be saved first (the account menu then asks); with
   * `discard` it signs out over them.
   */
  logout(options?: { discard?: boolean }): Promise<boolean>;
  /** The user closed the question of a stopped sign-out: signed in, the words stay. */
  releaseSignOut(): void;
  claimUsername(username: string): Promise<void>;
  updateName(firstName: string, lastName: string): Promise<void>;
  updateTimezone(zone: string): Promise<void>;
  updatePersona(personaId: number): Promise<void>;
  sendOtp(phoneNumber: string): Promise<void>;
  /** Resolves to the phone verification token. */
  verifyOtp(phoneNumber: string, code: string): Promise<string>;
  updatePhone(phoneNumber: string, verificationToken: string): Promise<void>;
  /** Resolves to the phone hint, or "the phone on this account". */
  forgotPassword(email: string): Promise<string>;
  resetPassword(email: string, code: string, password: string): Promise<void>;
  deleteAccount(): Promise<void>;
  clearMemory(): Promise<void>;
}

/** The loaded tasks: a date's, the undated and the shared ones, and the writes that reload them. */
export interface TaskActions {
  refreshTasks(date: string): Promise<void>;
  /**
   * A page's first load of a date: waits for a load of it that is already
   * running (such as the start loads) and asks again only when the date is
   * still not loaded, so that a failure reaches the page.
   */
  ensureTasks(date: string): Promise<void>;
  refreshUndated(status?: UndatedStatus): Promise<void>;
  /**
   * The occurrence as the loaded lists hold it, once the task loads under way
   * (a date's, the undated, the shared) have ended; null when none holds it.
   */
  loadedTask(occurrenceId: string): Promise<Task | null>;
  saveTask(input: TaskInput, occurrenceId?: string | null): Promise<Task | null>;
  setTaskStatus(task: Task, status: TaskStatus): Promise<void>;
  deleteTask(task: Task, mode: DeleteMode): Promise<void>;
}

/** The focus flight, the streak and the weekly leaderboard. */
export interface FocusActions {
  refreshFocus(): Promise<void>;
  /** As `ensureTasks`, for the focus state. */
  ensureFocus(): Promise<void>;
  startFocus(body: Record<string, unknown>): Promise<void>;
  pauseFocus(): Promise<void>;
  resumeFocus(): Promise<void>;
  /**
   * Ends the flight, crediting its focused seconds, or at most `maxSeconds`
   * when given (a landing credits no more than the flight's planned length).
   */
  stopFocus(maxSeconds?: number): Promise<void>;
  useAnnualLeave(date: string): Promise<void>;
}

/** The friends and the requests between users. */
export interface FriendActions {
  refreshFriends(): Promise<void>;
  /** As `ensureTasks`, for the friends lists. */
  ensureFriends(): Promise<void>;
  lookupFriend(username: string): Promise<UserLookup>;
  sendFriendRequest(username: string): Promise<void>;
  acceptRequest(id: RequestId): Promise<void>;
  rejectRequest(id: RequestId): Promise<void>;
  cancelRequest(id: RequestId): Promise<void>;
  unfriend(userId: RequestId): Promise<void>;
}

/** The only way screens change the store. Each failure is raised to the caller. */
export interface AppActions extends SessionActions, TaskActions, FocusActions, FriendActions {}

/**
 * What `useApp()` returns: every field except the live clock `elapsed`, plus
 * the actions. `elapsed` changes every second during a flight; it is read
 * through `useElapsed()` so that only the clock's readers re-render each tick.
 */
export type AppStore = Omit<AppState, "elapsed"> & AppActions;
