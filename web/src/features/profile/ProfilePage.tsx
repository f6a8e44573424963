import { useEffect, useMemo, useState, type FormEvent, type ReactNode } from "react";
import { Link } from "react-router";
import { Brain, Check, Flame, LogOut, Phone, Trash2, TriangleAlert, Users } from "lucide-react";
import { fullName, timeZoneList } from "../../api";
import { useApp } from "../../store";
import { Avatar, Button, Card, ConfirmDialog, ErrorAlert, Field, Modal, errorText } from "../../ui";
import { NameFields, UsernameField } from "../auth";
import { personas } from "../chat";
import { entitiesEnabled, getEntitySettings, setEntityAutoCreate } from "../entities";
import { useActionRunner } from "./useActionRunner";

export interface SettingsSectionProps {
  title: ReactNode;
  text: ReactNode;
  children?: ReactNode;
}

/** One settings block: its title and a line of text on the left, its controls on the right. */
export function SettingsSection({ title, text, children }: SettingsSectionProps) {
  return (
    <section className="settings-section">
      <div className="settings-section-head">
        <h2>{title}</h2>
        <p className="small muted">{text}</p>
      </div>
      <div className="stack settings-section-body">{children}</div>
    </section>
  );
}

/** "Saved", shown for a moment after a section's action succeeded. */
export function SavedTick({ show }: { show: boolean }) {
  if (!show) return null;
  return (
    <span className="row small saved-tick" role="status">
      <Check size={15} aria-hidden="true" />
      Saved
    </span>
  );
}

/** The zones of the select: the browser's list, with the chosen zone first when the list lacks it. */
export function zoneOptions(zone: string, list: readonly string[] = timeZoneList()): string[] {
  return list.includes(zone) ? [...list] : [zone, ...list];
}

/** The profile head's phone figure. */
export function phoneFigure(phoneNumber: string | null, verified: boolean): string {
  if (verified) return "Verified";
  return phoneNumber ? "Added" : "None";
}

export function ProfilePage() {
  const {
    user,
    streak,
    friends,
    friendsLoaded,
    updateName,
    claimUsername,
    updateTimezone,
    sendOtp,
    verifyOtp,
    updatePhone,
    updatePersona,
    clearMemory,
    deleteAccount,
    logout,
  } = useApp();
  const runner = useActionRunner();
  const { run, isBusy, errors, saved, setError } = runner;

  const [firstName, setFirstName] = useState(user?.firstName ?? "");
  const [lastName, setLastName] = useState(user?.lastName ?? "");
  const [username, setUsername] = useState(user?.username ?? "");
  const [zone, setZone] = useState(user?.timezone || "UTC");
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  // The number (trimmed) that the last code was sent for; none once the number is edited.
  const [sentFor, setSentFor] = useState<string | null>(null);
  const [autoCreate, setAutoCreate] = useState<boolean | null>(null);
  const [memoryOpen, setMemoryOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [confirmText, setConfirmText] = useState("");

  const showEntities = entitiesEnabled(user);
  useEffect(() => {
    if (!showEntities) return;
    let alive = true;
    getEntitySettings().then(
      (settings) => {
        if (alive) setAutoCreate(settings.autoCreate);
      },
      (error) => {
        if (alive) setError("entities", errorText(error, "Could not load this setting"));
      },
    );
    return () => {
      alive = false;
    };
    // Loaded once, when the page opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const zones = useMemo(() => zoneOptions(zone), [zone]);

  if (!user) return null;

  const trimmedFirst = firstName.trim();
  const trimmedLast = lastName.trim();
  const trimmedUsername = username.trim();
  const nameChanged = trimmedFirst !== user.firstName || trimmedLast !== user.lastName;
  const usernameChanged = trimmedUsername !== (user.username ?? "");
  const changed = nameChanged || usernameChanged;

  const saveDetails = (event: FormEvent) => {
    event.preventDefault();
    void run(
      "name",
      async () => {
        if (nameChanged) await updateName(trimmedFirst, trimmedLast);
        if (usernameChanged) await claimUsername(trimmedUsername);
      },
      "Could not save your details",
    );
  };

  const saveZone = (event: FormEvent) => {
    event.preventDefault();
    void run("tz", () => updateTimezone(zone), "Could not update your timezone");
  };

  const trimmedPhone = phone.trim();
  const trimmedCode = code.trim();
  // A code counts as sent only for the number it went to, as that number stands in the input.
  const codeSent = sentFor !== null && sentFor === trimmedPhone;
  const sendCode = async () => {
    const number = trimmedPhone;
    if (await run("otp", () => sendOtp(number), "Could not send a code")) setSentFor(number);
  };
  const verify = async () => {
    if (sentFor === null || sentFor !== trimmedPhone) return;
    const number = sentFor;
    const ok = await run(
      "phone",
      async () => {
        const token = await verifyOtp(number, trimmedCode);
        await updatePhone(number, token);
      },
      "Could not verify that code",
    );
    if (ok) {
      setPhone("");
      setCode("");
      setSentFor(null);
    }
  };

  const choosePersona = (id: number) => {
    if (id === user.personaId) return;
    void run("persona", () => updatePersona(id), "Could not change persona");
  };

  const toggleAutoCreate = () => {
    if (autoCreate === null) return;
    void run(
      "entities",
      async () => {
        const settings = await setEntityAutoCreate(!autoCreate);
        setAutoCreate(settings.autoCreate);
      },
      "Could not change this setting",
    );
  };

  const openMemory = () => {
    setError("memory", null);
    setMemoryOpen(true);
  };
  const confirmMemory = async () => {
    if (await run("memory", () => clearMemory(), "Could not clear memory")) setMemoryOpen(false);
  };

  const openDelete = () => {
    setConfirmText("");
    setError("delete", null);
    setDeleteOpen(true);
  };
  const deleting = isBusy("delete");
  const closeDelete = () => {
    if (!deleting) setDeleteOpen(false);
  };
  const submitDelete = (event: FormEvent) => {
    event.preventDefault();
    if (confirmText !== "DELETE" || deleting) return;
    void run("delete", () => deleteAccount(), "Could not delete your account");
  };

  const name = fullName(user.firstName, user.lastName);
  const streakValue = streak ? (typeof streak.currentStreak === "number" ? String(streak.currentStreak) : "0") : "—";
  const phoneErrors = [errors.otp, errors.phone].filter((text): text is string => Boolean(text));

  return (
    <div className="stack">
      <Card>
        <div className="profile-hero">
          <Avatar first={user.firstName} last={user.lastName} size="xl" />
          <div className="grow min-w-0">
            <div className="row row-wrap">
              <h1 className="profile-name">{name || "Your profile"}</h1>
              {user.activeSubscription ? <span className="badge badge-gold">Pro</span> : <span className="badge">Free plan</span>}
            </div>
            <p className="muted truncate">{[user.username ? `@${user.username}` : null, user.email].filter(Boolean).join(" · ")}</p>
          </div>
          <Button icon={LogOut} onClick={() => void logout()}>
            Sign out
          </Button>
        </div>
        <div className="grid grid-3 profile-stats">
          <div className="stat row">
            <Flame size={20} color="#f97316" aria-hidden="true" />
            <div>
              <strong>{streakValue}</strong>
              <div className="small muted">Day streak</div>
            </div>
          </div>
          <div className="stat row">
            <Users size={20} color="var(--teal-500)" aria-hidden="true" />
            <div>
              <strong>{friendsLoaded ? String(friends.length) : "—"}</strong>
              <div className="small muted">Friends</div>
            </div>
          </div>
          <div className="stat row">
            <Phone size={20} color="var(--teal-500)" aria-hidden="true" />
            <div>
              <strong>{phoneFigure(user.phoneNumber, user.phoneVerified)}</strong>
              <div className="small muted">Phone</div>
            </div>
          </div>
        </div>
      </Card>

      <Card className="settings-card">
        <SettingsSection title="Personal info" text="Your name appears on shared tasks and the leaderboard.">
          <form className="stack" onSubmit={saveDetails}>
            <ErrorAlert>{errors.name}</ErrorAlert>
            <NameFields
              firstName={firstName}
              lastName={lastName}
              onFirstName={setFirstName}
              onLastName={setLastName}
              inputClassName="input"
            />
            <UsernameField value={username} onChange={setUsername} />
            <Field label="Email">
              <input className="input" value={user.email} disabled readOnly />
            </Field>
            <div className="row">
              <Button type="submit" variant="primary" loading={isBusy("name")} disabled={!changed}>
                Save changes
              </Button>
              <SavedTick show={saved === "name"} />
            </div>
          </form>
        </SettingsSection>

        <SettingsSection title="Timezone" text="Reminders, daily tasks and focus streaks follow this clock.">
          <form className="stack" onSubmit={saveZone}>
            <ErrorAlert>{errors.tz}</ErrorAlert>
            <Field label="Timezone">
              <select className="input" value={zone} onChange={(event) => setZone(event.target.value)}>
                {zones.map((z) => (
                  <option key={z} value={z}>
                    {z}
                  </option>
                ))}
              </select>
            </Field>
            <div className="row">
              <Button type="submit" variant="primary" loading={isBusy("tz")} disabled={zone === user.timezone}>
                Update timezone
              </Button>
              <SavedTick show={saved === "tz"} />
            </div>
          </form>
        </SettingsSection>

        <SettingsSection title="Phone number" text="Used for password resets. We’ll text a code to confirm it.">
          <p className="small">
            <span className="muted">On file: </span>
            {user.phoneNumber ? (
              <>
                {user.phoneNumber}
                {user.phoneVerified ? (
                  <>
                    {" "}
                    <span className="badge badge-success">Verified</span>
                  </>
                ) : null}
              </>
            ) : (
              <span className="muted">not added</span>
            )}
          </p>
          <ErrorAlert>{phoneErrors.length > 0 ? phoneErrors.join(" ") : null}</ErrorAlert>
          <div className="row settings-inline">
            <Field label={user.phoneNumber ? "New phone number" : "Phone number"} className="grow">
              <input
                className="input"
                type="tel"
                placeholder="+94 77 123 4567"
                autoComplete="tel"
                spellCheck={false}
                value={phone}
                onChange={(event) => {
                  setPhone(event.target.value);
                  setSentFor(null);
                }}
              />
            </Field>
            <Button loading={isBusy("otp")} disabled={trimmedPhone === ""} onClick={() => void sendCode()}>
              {codeSent ? "Resend code" : "Send code"}
            </Button>
          </div>
          {codeSent ? (
            <div className="row settings-inline">
              <Field label="Verification code" hint={`Sent to ${sentFor}`} className="grow">
                <input
                  className="input"
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  spellCheck={false}
                  value={code}
                  onChange={(event) => setCode(event.target.value)}
                />
              </Field>
              <Button
                variant="primary"
                className="settings-verify"
                loading={isBusy("phone")}
                disabled={trimmedCode === ""}
                onClick={() => void verify()}
              >
                Verify &amp; save
              </Button>
            </div>
          ) : null}
          <SavedTick show={saved === "phone"} />
        </SettingsSection>

        <SettingsSection title="Tolvar’s voice" text="Choose the personality Tolvar uses when it talks with you.">
          <ErrorAlert>{errors.persona}</ErrorAlert>
          <div className="option-list" role="radiogroup" aria-label="Persona">
            {personas.map((persona) => (
              <button
                key={persona.id}
                type="button"
                className="option"
                role="radio"
                aria-checked={user.personaId === persona.id}
                disabled={isBusy("persona")}
                onClick={() => choosePersona(persona.id)}
              >
                <span className="option-radio" aria-hidden="true" />
                <span className="grow min-w-0">
                  <span className="option-title">{persona.name}</span>
                  <span className="option-sub">{persona.blurb}</span>
                </span>
              </button>
            ))}
          </div>
        </SettingsSection>

        {showEntities ? (
          <SettingsSection title="Entities" text="The people, projects and places Tolvar links your tasks to.">
            <ErrorAlert>{errors.entities}</ErrorAlert>
            <button
              type="button"
              className="option"
              role="switch"
              aria-checked={autoCreate === true}
              disabled={autoCreate === null || isBusy("entities")}
              onClick={toggleAutoCreate}
            >
              <span className="grow min-w-0">
                <span className="option-title">Let Tolvar add entities</span>
                <span className="option-sub">
                  When a task clearly names someone or something new, Tolvar adds it for you. Up to 3 a day, never past your
                  limit. Delete one and it won’t come back.
                </span>
              </span>
              <span className="switch" aria-hidden="true" />
            </button>
            <div className="row">
              <Link to="/entities" className="small">
                Manage entities
              </Link>
              <SavedTick show={saved === "entities"} />
            </div>
          </SettingsSection>
        ) : null}

        <SettingsSection title="Privacy & data" text="Control what Tolvar remembers, or remove your account.">
          <div className="row row-wrap">
            <Button icon={Brain} onClick={openMemory}>
              Clear AI memory
            </Button>
            <Button variant="danger-soft" icon={Trash2} onClick={openDelete}>
              Delete account
            </Button>
          </div>
        </SettingsSection>
      </Card>

      <ConfirmDialog
        open={memoryOpen}
        icon={Brain}
        title="Clear AI memory?"
        body="Tolvar will forget what it has learned from your conversations. Your tasks and focus history are not affected."
        confirmLabel="Clear memory"
        busy={isBusy("memory")}
        error={errors.memory}
        onConfirm={() => void confirmMemory()}
        onClose={() => setMemoryOpen(false)}
      />

      <Modal
        open={deleteOpen}
        onClose={closeDelete}
        dismissible={!deleting}
        icon={TriangleAlert}
        tone="danger"
        title="Delete your account?"
      >
        <p className="dialog-body">This permanently deletes your account, tasks, friends and focus history. It can’t be undone.</p>
        <form className="stack" onSubmit={submitDelete}>
          <Field label="Type DELETE to confirm">
            <input
              className="input"
              autoComplete="off"
              spellCheck={false}
              value={confirmText}
              onChange={(event) => setConfirmText(event.target.value)}
              data-autofocus="true"
            />
          </Field>
          <ErrorAlert>{errors.delete}</ErrorAlert>
          <div className="dialog-actions">
            <Button variant="ghost" disabled={deleting} onClick={closeDelete}>
              Cancel
            </Button>
            <Button type="submit" variant="danger" loading={deleting} disabled={confirmText !== "DELETE"}>
              Delete account
            </Button>
          </div>
        </form>
      </Modal>
    </div>
  );
}
