import { memo, useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { Check, Inbox, Plane, Search, Send, UserMinus, UserPlus, Users, X } from "lucide-react";
import { clip, formatDuration, fullName, NAME_TEXT_LIMIT, type Friend, type FriendRequest, type LeaderboardEntry, type UserLookup } from "../../api";
import { useApp } from "../../store";
import {
  Avatar,
  Button,
  Card,
  CardHead,
  ConfirmDialog,
  EmptyState,
  ErrorAlert,
  SegmentedTabs,
  SkeletonList,
  errorText,
} from "../../ui";
import { boardRows, friendsSinceLabel, isTopRank, lookupQuery, readLookup, relationshipLabel } from "./friendsMeta";
import { TrophyIllustration } from "./TrophyIllustration";

type Tab = "friends" | "requests" | "sent";
type RequestAction = "accept" | "reject" | "cancel";
type RequestId = FriendRequest["id"];

const ACTION_FAILED = "That didn’t go through. Try again.";

// ---- rows ---------------------------------------------------------------------

const FriendRow = memo(function FriendRow({ friend, onRemove }: { friend: Friend; onRemove: (friend: Friend) => void }) {
  return (
    <li className="person">
      <Avatar first={friend.firstName} last={friend.lastName} />
      <div className="grow min-w-0">
        <div className="person-name truncate">{clip(fullName(friend.firstName, friend.lastName), NAME_TEXT_LIMIT)}</div>
        <div className="person-sub">{friendsSinceLabel(friend.friendsSince)}</div>
      </div>
      <Button size="sm" variant="ghost" icon={UserMinus} onClick={() => onRemove(friend)}>
        Remove
      </Button>
    </li>
  );
});

interface RequestRowProps {
  request: FriendRequest;
  busy: boolean;
  onAct: (request: FriendRequest, action: RequestAction) => void;
}

const IncomingRow = memo(function IncomingRow({ request, busy, onAct }: RequestRowProps) {
  const who = request.requester ?? { firstName: "", lastName: "" };
  return (
    <li className="person">
      <Avatar first={who.firstName} last={who.lastName} />
      <div className="grow min-w-0">
        <div className="person-name truncate">{clip(fullName(who.firstName, who.lastName), NAME_TEXT_LIMIT)}</div>
        <div className="person-sub">Wants to be your friend</div>
      </div>
      <div className="person-actions">
        <Button size="sm" variant="ghost" icon={X} disabled={busy} onClick={() => onAct(request, "reject")}>
          Decline
        </Button>
        <Button size="sm" variant="primary" icon={Check} loading={busy} onClick={() => onAct(request, "accept")}>
          Accept
        </Button>
      </div>
    </li>
  );
});

const OutgoingRow = memo(function OutgoingRow({ request, busy, onAct }: RequestRowProps) {
  const who = request.addressee ?? { firstName: "", lastName: "" };
  return (
    <li className="person">
      <Avatar first={who.firstName} last={who.lastName} />
      <div className="grow min-w-0">
        <div className="person-name truncate">{clip(fullName(who.firstName, who.lastName), NAME_TEXT_LIMIT)}</div>
        <div className="person-sub">Waiting for a reply</div>
      </div>
      <Button size="sm" variant="secondary" loading={busy} onClick={() => onAct(request, "cancel")}>
        Cancel request
      </Button>
    </li>
  );
});

const BoardRow = memo(function BoardRow({ entry }: { entry: LeaderboardEntry }) {
  const me = entry.isCurrentUser === true;
  const name = clip(typeof entry.displayName === "string" ? entry.displayName : "", NAME_TEXT_LIMIT);
  return (
    <li className={me ? "list-row board-row me" : "list-row board-row"}>
      <span className={isTopRank(entry.rank) ? "board-rank top" : "board-rank"}>{String(entry.rank ?? "")}</span>
      <span className="grow truncate" title={name}>
        {name}
        {me ? <span className="muted"> · you</span> : null}
      </span>
      <span className="board-time">{formatDuration(Number(entry.totalSeconds))}</span>
    </li>
  );
});

// ---- page ---------------------------------------------------------------------

/** Friends, requests and the week's focus board ("/friends"). */
export function FriendsPage() {
  const app = useApp();
  const { friends, incoming, outgoing, friendsLoaded, leaderboard, focusParts } = app;
  const navigate = useNavigate();

  // The first tab: "requests" when requests are waiting as the page opens. When
  // the lists are not loaded yet, the rule waits for their first arrival.
  const [tab, setTab] = useState<Tab>(() => (incoming.length > 0 ? "requests" : "friends"));
  const tabRuleApplied = useRef(friendsLoaded);
  useEffect(() => {
    if (tabRuleApplied.current || !friendsLoaded) return;
    tabRuleApplied.current = true;
    if (incoming.length > 0) setTab("requests");
  }, [friendsLoaded, incoming]);
  const chooseTab = useCallback((next: Tab) => {
    tabRuleApplied.current = true;
    setTab(next);
  }, []);

  const [text, setText] = useState("");
  const [result, setResult] = useState<UserLookup | null>(null);
  const [searchError, setSearchError] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const [adding, setAdding] = useState(false);
  const [acting, setActing] = useState<ReadonlySet<RequestId>>(() => new Set());
  const [listError, setListError] = useState<string | null>(null);
  const [toRemove, setToRemove] = useState<Friend | null>(null);
  const [removing, setRemoving] = useState(false);
  const [removeError, setRemoveError] = useState<string | null>(null);
  const [friendsLoadError, setFriendsLoadError] = useState<string | null>(null);
  const [friendsRetrying, setFriendsRetrying] = useState(false);
  const [focusRetrying, setFocusRetrying] = useState(false);
  const searchRef = useRef<HTMLInputElement>(null);

  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // Actions are read through a ref so that the row callbacks stay the same
  // from one render to the next.
  const actions = useRef(app);
  actions.current = app;

  const loadFriends = useCallback(async (first = false) => {
    setFriendsLoadError(null);
    setFriendsRetrying(true);
    try {
      await (first ? actions.current.ensureFriends() : actions.current.refreshFriends());
    } catch (failure) {
      if (alive.current) setFriendsLoadError(errorText(failure, "Could not load your friends"));
    } finally {
      if (alive.current) setFriendsRetrying(false);
    }
  }, []);

  // The board's own load shows its failure (focusParts.leaderboard); a failed
  // streak or flight load does not stand in the board's way.
  const loadFocus = useCallback(async (first = false) => {
    setFocusRetrying(true);
    try {
      await (first ? actions.current.ensureFocus() : actions.current.refreshFocus());
    } catch {
      // Shown through the store's focusParts.
    } finally {
      if (alive.current) setFocusRetrying(false);
    }
  }, []);

  // Lists or a board that never loaded (the start loads ignore failures) are
  // loaded once here, so a failure can show and be tried again. A start load
  // still running is waited for, not sent a second time.
  const startLoadsDone = useRef(false);
  useEffect(() => {
    if (startLoadsDone.current) return;
    startLoadsDone.current = true;
    if (!actions.current.friendsLoaded) void loadFriends(true);
    if (!actions.current.focusLoaded) void loadFocus(true);
  }, [loadFriends, loadFocus]);

  const search = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const query = lookupQuery(text);
    if (query === "") return;
    setSearchError(null);
    setSearching(true);
    try {
      const found = readLookup(await actions.current.lookupFriend(query));
      if (!alive.current) return;
      if (found) setResult(found);
      else {
        setResult(null);
        setSearchError("No one has that username");
      }
    } catch (failure) {
      if (!alive.current) return;
      setResult(null);
      setSearchError(errorText(failure, "No one has that username"));
    } finally {
      if (alive.current) setSearching(false);
    }
  };

  const add = async () => {
    if (!result || adding) return;
    const username = result.username;
    setSearchError(null);
    setAdding(true);
    try {
      await actions.current.sendFriendRequest(username);
      if (!alive.current) return;
      setResult((shown) => (shown && shown.username === username ? { ...shown, relationship: "pending_outgoing" } : shown));
    } catch (failure) {
      if (alive.current) setSearchError(errorText(failure, "Could not send the request"));
    } finally {
      if (alive.current) setAdding(false);
    }
  };

  // Each row stays busy until its own call ends, whatever other rows do.
  const act = useCallback(async (request: FriendRequest, action: RequestAction) => {
    const id = request.id;
    setActing((current) => new Set(current).add(id));
    setListError(null);
    try {
      const run =
        action === "accept"
          ? actions.current.acceptRequest
          : action === "reject"
            ? actions.current.rejectRequest
            : actions.current.cancelRequest;
      await run(id);
    } catch (failure) {
      if (alive.current) setListError(errorText(failure, ACTION_FAILED));
    } finally {
      if (alive.current) {
        setActing((current) => {
          const next = new Set(current);
          next.delete(id);
          return next;
        });
      }
    }
  }, []);
  const onAct = useCallback((request: FriendRequest, action: RequestAction) => void act(request, action), [act]);

  const askRemove = useCallback((friend: Friend) => {
    setRemoveError(null);
    setToRemove(friend);
  }, []);

  const remove = async () => {
    if (!toRemove || removing) return;
    setRemoving(true);
    try {
      await actions.current.unfriend(toRemove.userId);
      if (alive.current) setToRemove(null);
    } catch (failure) {
      if (alive.current) setRemoveError(errorText(failure, "Could not remove this friend"));
    } finally {
      if (alive.current) setRemoving(false);
    }
  };

  const rows = boardRows(leaderboard);

  return (
    <div className="friends-page">
      <div className="page-head">
        <div>
          <div className="eyebrow">Friends</div>
          <h1>A little company goes a long way.</h1>
          <p className="serif-lede">Keep each other moving, one focused session at a time.</p>
        </div>
      </div>

      <div className="grid grid-main">
        <div className="stack friends-main">
          <Card className="friend-search">
            <form className="stack" onSubmit={search}>
              <div className="friend-search-row">
                <div className="input-with-icon grow">
                  <Search size={16} aria-hidden="true" />
                  <input
                    ref={searchRef}
                    className="input"
                    placeholder="Search by username"
                    aria-label="Username"
                    autoCapitalize="none"
                    autoCorrect="off"
                    spellCheck={false}
                    value={text}
                    onChange={(e) => setText(e.target.value)}
                  />
                </div>
                <Button type="submit" variant="primary" loading={searching} disabled={text.trim() === ""}>
                  Search
                </Button>
              </div>
              <ErrorAlert>{searchError}</ErrorAlert>
              {result ? (
                <div className="found">
                  <Avatar first={result.firstName} last={result.lastName} />
                  <div className="grow min-w-0">
                    <div className="person-name truncate">{clip(fullName(result.firstName, result.lastName), NAME_TEXT_LIMIT)}</div>
                    {/* A long username gives way; the relationship stays in view. */}
                    <div className="person-sub person-sub-split">
                      <span className="truncate">@{clip(result.username, NAME_TEXT_LIMIT)}</span>
                      {result.relationship !== "" ? (
                        <span className="person-relation">{` · ${clip(relationshipLabel(result.relationship), NAME_TEXT_LIMIT)}`}</span>
                      ) : null}
                    </div>
                  </div>
                  {result.relationship === "none" ? (
                    <Button size="sm" variant="primary" icon={UserPlus} loading={adding} onClick={() => void add()}>
                      Add
                    </Button>
                  ) : result.relationship === "pending_incoming" ? (
                    <Button size="sm" variant="soft" onClick={() => chooseTab("requests")}>
                      Review
                    </Button>
                  ) : null}
                </div>
              ) : null}
            </form>
          </Card>

          <div className="friends-list">
            <div className="friends-tabs">
              <SegmentedTabs<Tab>
                label="Friends view"
                value={tab}
                onChange={chooseTab}
                items={[
                  { id: "friends", label: "Friends", count: friends.length },
                  { id: "requests", label: "Requests", count: incoming.length, alert: incoming.length > 0 },
                  { id: "sent", label: "Sent", count: outgoing.length },
                ]}
              />
            </div>
            <ErrorAlert>{listError}</ErrorAlert>
            {!friendsLoaded ? (
              <Card>
                {friendsLoadError ? (
                  <div className="stack-sm">
                    <ErrorAlert>{friendsLoadError}</ErrorAlert>
                    <div>
                      <Button variant="soft" size="sm" loading={friendsRetrying} onClick={() => void loadFriends()}>
                        Try again
                      </Button>
                    </div>
                  </div>
                ) : (
                  <SkeletonList rows={3} />
                )}
              </Card>
            ) : tab === "friends" ? (
              friends.length === 0 ? (
                <Card>
                  <EmptyState
                    icon={Users}
                    title="No friends yet"
                    text="Friends can share tasks with you and appear on your focus leaderboard."
                    action={
                      <Button variant="soft" icon={Search} onClick={() => searchRef.current?.focus()}>
                        Find a friend
                      </Button>
                    }
                  />
                </Card>
              ) : (
                <Card>
                  <ul className="friends-rows">
                    {friends.map((friend) => (
                      <FriendRow key={String(friend.userId)} friend={friend} onRemove={askRemove} />
                    ))}
                  </ul>
                </Card>
              )
            ) : tab === "requests" ? (
              incoming.length === 0 ? (
                <Card>
                  <EmptyState icon={Inbox} title="No requests waiting" text="When someone adds you, you can accept or decline here." />
                </Card>
              ) : (
                <Card>
                  <ul className="friends-rows">
                    {incoming.map((request) => (
                      <IncomingRow key={String(request.id)} request={request} busy={acting.has(request.id)} onAct={onAct} />
                    ))}
                  </ul>
                </Card>
              )
            ) : outgoing.length === 0 ? (
              <Card>
                <EmptyState icon={Send} title="No pending requests" text="Requests you send stay here until they’re answered." />
              </Card>
            ) : (
              <Card>
                <ul className="friends-rows">
                  {outgoing.map((request) => (
                    <OutgoingRow key={String(request.id)} request={request} busy={acting.has(request.id)} onAct={onAct} />
                  ))}
                </ul>
              </Card>
            )}
          </div>
        </div>

        <aside className="sticky-side">
          <Card className="board-card">
            <CardHead title="This week’s focus" />
            {!focusParts.leaderboard.loaded ? (
              focusParts.leaderboard.error !== null ? (
                <div className="stack-sm">
                  <ErrorAlert>{focusParts.leaderboard.error || "Could not load this week’s focus"}</ErrorAlert>
                  <div>
                    <Button variant="soft" size="sm" loading={focusRetrying} onClick={() => void loadFocus()}>
                      Try again
                    </Button>
                  </div>
                </div>
              ) : (
                <SkeletonList rows={3} />
              )
            ) : rows.length === 0 ? (
              <div className="board-empty">
                <TrophyIllustration />
                <h3>Your board starts here</h3>
                <p>Complete a focus session to see your weekly progress.</p>
                <Button variant="primary" size="lg" icon={Plane} block onClick={() => navigate("/focus")}>
                  Plan a flight
                </Button>
              </div>
            ) : (
              <ol className="list board-list">
                {rows.map((entry, index) => (
                  <BoardRow key={`${String(entry.userId)}-${index}`} entry={entry} />
                ))}
              </ol>
            )}
          </Card>
        </aside>
      </div>

      <div className="friends-scene">
        <p className="friends-motto">
          Small steps.
          <br />
          Shared momentum.
        </p>
      </div>

      <ConfirmDialog
        open={toRemove !== null}
        title="Remove friend?"
        body={
          toRemove
            ? `You and ${fullName(toRemove.firstName, toRemove.lastName)} will no longer be able to share tasks. You can send a new request later.`
            : ""
        }
        confirmLabel="Remove"
        icon={UserMinus}
        tone="danger"
        busy={removing}
        error={removeError}
        onConfirm={() => void remove()}
        onClose={() => setToRemove(null)}
      />
    </div>
  );
}
