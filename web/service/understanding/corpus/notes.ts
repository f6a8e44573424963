// Everyday notes, as people write them, with the tasks a person would pick
// out of each and the day and time each is due.
//
// Read on Wednesday 7 May 2025 at 09:00 in Colombo. A part of the day with
// no clock time is due at a fixed hour: morning 09:00, afternoon 14:00,
// evening 18:00, tonight 20:00. "End of day" names the day only.

export const CORPUS_NOW = new Date("2025-05-07T03:30:00Z");
export const CORPUS_ZONE = "Asia/Colombo";

/** A task a person would pick: its words, its due date and its due time. */
export type PickedTask = [text: string, dueDate: string | null, dueTime: string | null];

export interface CorpusNote {
  kind: string;
  body: string;
  tasks: PickedTask[];
}

export const corpus: CorpusNote[] = [
  {
    kind: "standup notes",
    body: `Standup notes: Lena will send the revised contract to legal by Thursday. Omar is blocked on the staging database.
Jun: demo went fine, no blockers.
I'll pair with Omar after lunch to look at the migrations.`,
    tasks: [
      ["Lena to send the revised contract to legal", "2025-05-08", null],
      ["Pair with Omar to look at the migrations", null, null],
    ],
  },
  {
    kind: "home chores line",
    body: "garage: sort the recycling on saturday morning. Also need to fix the gate latch before it falls off.",
    tasks: [
      ["sort the recycling", "2025-05-10", "09:00"],
      ["Fix the gate latch", null, null],
    ],
  },
  {
    kind: "trip",
    body: `Lisbon trip
Don't forget: flight to Lisbon on Friday at 6:40am, so leave the house by 4:30.
ask the neighbours to feed the cat, water the tomatoes, and cancel the milk delivery.
Pack the adapter!`,
    tasks: [
      ["flight to Lisbon", "2025-05-09", "06:40"],
      ["leave the house", "2025-05-09", "04:30"],
      ["ask the neighbours to feed the cat", null, null],
      ["water the tomatoes", null, null],
      ["cancel the milk delivery", null, null],
      ["Pack the adapter", null, null],
    ],
  },
  {
    kind: "groceries",
    body: "Groceries: buy milk and eggs.",
    tasks: [["buy milk and eggs", null, null]],
  },
  {
    kind: "review prep",
    body: "Review prep: update the KPI dashboard, chase finance for the Q2 numbers, draft slides (due end of day Monday), rehearse with Priya on Tuesday afternoon.",
    tasks: [
      ["update the KPI dashboard", null, null],
      ["chase finance for the Q2 numbers", null, null],
      ["draft slides", "2025-05-12", null],
      ["rehearse with Priya", "2025-05-13", "14:00"],
    ],
  },
  {
    kind: "three to-dos in one sentence",
    body: "Call the dentist tomorrow at 10, buy a birthday card for Sam, and renew the car insurance before Friday.",
    tasks: [
      ["Call the dentist", "2025-05-08", "10:00"],
      ["buy a birthday card for Sam", null, null],
      ["renew the car insurance", "2025-05-09", null],
    ],
  },
  {
    kind: "two clauses, two dates",
    body: "I need to send her the budget by Friday, and I should call the plumber tomorrow at 9am.",
    tasks: [
      ["Send her the budget", "2025-05-09", null],
      ["Call the plumber", "2025-05-08", "09:00"],
    ],
  },
  {
    kind: "book club",
    body: `Book club at Maya's on the 20th. We're reading The Remains of the Day.
I have to finish the last three chapters before then and bring a dessert.
Ask Hana if she wants a lift.`,
    tasks: [
      ["Book club at Maya's", "2025-05-20", null],
      ["Finish the last three chapters", null, null],
      ["bring a dessert", null, null],
      ["Ask Hana if she wants a lift", null, null],
    ],
  },
  {
    kind: "a quiet day, nothing to do",
    body: `Slept in. Long breakfast with the paper, then a walk along the canal.
The cherry tree outside the library is finally in bloom. It was a good day.`,
    tasks: [],
  },
  {
    kind: "a worry, nothing to do",
    body: "I keep thinking about what Dad said on the phone. He sounded tired. I don't know if he's telling me everything about the tests. Maybe I'm overthinking it.",
    tasks: [],
  },
  {
    kind: "handing tasks out",
    body: `Launch checklist
- Marco to update the release notes by Monday
- Priya: check the translations
- Sam will book the meeting room for the retro
- I'll send the announcement email on Thursday morning`,
    tasks: [
      ["Marco to update the release notes", "2025-05-12", null],
      ["Priya to check the translations", null, null],
      ["Sam to book the meeting room for the retro", null, null],
      ["Send the announcement email", "2025-05-08", "09:00"],
    ],
  },
  {
    kind: "a to-do list",
    body: `todo
- renew passport
- pay the water bill by the 20th
- get a haircut
- return the library books
- email Karen re: the school trip`,
    tasks: [
      ["renew passport", null, null],
      ["pay the water bill", "2025-05-20", null],
      ["get a haircut", null, null],
      ["return the library books", null, null],
      ["email Karen re: the school trip", null, null],
    ],
  },
  {
    kind: "weekend plans",
    body: "This weekend: clean out the fridge, take the old sofa to the tip on Saturday, and maybe paint the bathroom on Sunday if it's dry.",
    tasks: [
      ["clean out the fridge", "2025-05-10", null],
      ["take the old sofa to the tip", "2025-05-10", null],
      ["paint the bathroom", "2025-05-11", null],
    ],
  },
  {
    kind: "rent and bills",
    body: "Rent is due on the 1st. Set up the standing order before then. The electricity bill looked high, compare tariffs next week.",
    tasks: [
      ["Rent", "2025-06-01", null],
      ["Set up the standing order", null, null],
      ["compare tariffs", "2025-05-14", null],
    ],
  },
  {
    kind: "one-on-one notes",
    body: `1:1 with Jordan
He wants more ownership of the billing work. Agreed he'll lead the invoice redesign.
Action: I need to write up the scope by next Tuesday.
He should shadow Priya on the on-call rota next week.`,
    tasks: [
      ["Write up the scope", "2025-05-13", null],
      ["Jordan to shadow Priya on the on-call rota", "2025-05-14", null],
    ],
  },
  {
    kind: "evening reminders",
    body: "Take the bins out this evening. Text Mum back tonight. Charge the laptop.",
    tasks: [
      ["Take the bins out", "2025-05-07", "18:00"],
      ["Text Mum back", "2025-05-07", "20:00"],
      ["Charge the laptop", null, null],
    ],
  },
  {
    kind: "a stray idea, nothing to do",
    body: "Idea: an app that tells you which bus stop has shade in the afternoon. Probably exists already. Funny thought anyway.",
    tasks: [],
  },
  {
    kind: "garden",
    body: `Garden
- mow the lawn saturday
- buy compost and tomato feed
- cut back the hedge before the neighbours complain
- repot the basil`,
    tasks: [
      ["mow the lawn", "2025-05-10", null],
      ["buy compost and tomato feed", null, null],
      ["cut back the hedge", null, null],
      ["repot the basil", null, null],
    ],
  },
  {
    kind: "school run",
    body: "Pick up Leo from football at 5:30 on Friday. Sign the permission slip for the museum trip and pay the £12 online by Monday.",
    tasks: [
      ["Pick up Leo from football", "2025-05-09", "17:30"],
      ["Sign the permission slip for the museum trip", null, null],
      ["pay the £12 online", "2025-05-12", null],
    ],
  },
  {
    kind: "health",
    body: "Knee still sore after the run. Book a physio appointment and stop running until then. Pick up the prescription from the pharmacy tomorrow afternoon.",
    tasks: [
      ["Book a physio appointment", null, null],
      ["Pick up the prescription from the pharmacy", "2025-05-08", "14:00"],
    ],
  },
  {
    kind: "a moan about work, nothing to do",
    body: "Another meeting that could have been an email. Everyone agreed and nothing was decided. I'm tired of it honestly.",
    tasks: [],
  },
  {
    kind: "party planning",
    body: `Sam's 40th - Saturday the 17th
order the cake by Wednesday
send invites tonight!!
ask Ravi to bring his speakers
book the back room at the Fox`,
    tasks: [
      ["Sam's 40th", "2025-05-17", null],
      ["order the cake", "2025-05-14", null],
      ["send invites", "2025-05-07", "20:00"],
      ["ask Ravi to bring his speakers", null, null],
      ["book the back room at the Fox", null, null],
    ],
  },
  {
    kind: "client call",
    body: "Call with Globex went well. They want a quote by end of day Monday. Draft the quote, run it past Anna, then send it to their procurement team.",
    tasks: [
      ["Draft the quote", "2025-05-12", null],
      ["run it past Anna", null, null],
      ["send it to their procurement team", null, null],
    ],
  },
  {
    kind: "car",
    body: "The car is making that noise again. Need to book it in for a service next Monday. MOT is due on the 3rd as well.",
    tasks: [
      ["Book it in for a service", "2025-05-12", null],
      ["MOT", "2025-06-03", null],
    ],
  },
  {
    kind: "morning list",
    body: `Thursday
- 8am gym
- answer Dev's email about the offsite
- lunch with Tom at Dishoom, 1pm
- finish the board report`,
    tasks: [
      ["gym", "2025-05-08", "08:00"],
      ["answer Dev's email about the offsite", "2025-05-08", null],
      ["lunch with Tom at Dishoom", "2025-05-08", "13:00"],
      ["finish the board report", "2025-05-08", null],
    ],
  },
  {
    kind: "money worries",
    body: "Money is tight this month. I should cancel the gym membership I never use and move the savings into the ISA before the end of the month. Ugh.",
    tasks: [
      ["Cancel the gym membership I never use", null, null],
      ["move the savings into the ISA", "2025-05-31", null],
    ],
  },
  {
    kind: "a recipe, nothing to do",
    body: `Dal
Red lentils, one onion, garlic, ginger, turmeric, a tin of tomatoes.
Fry the onion slowly, add the spices, then the lentils and water. Simmer for 25 minutes.`,
    tasks: [],
  },
  {
    kind: "moving house",
    body: `Move - things to sort
1. get three quotes from removal firms
2. tell the council about the new address
3. redirect the post from the 1st
4. give notice to the landlord by Friday`,
    tasks: [
      ["get three quotes from removal firms", null, null],
      ["tell the council about the new address", null, null],
      ["redirect the post", "2025-06-01", null],
      ["give notice to the landlord", "2025-05-09", null],
    ],
  },
  {
    kind: "project kickoff",
    body: "Kickoff for the Heathrow signage project is on Monday at 2pm. Before that, read the brief, set up the shared folder and invite Fatima and Kwame.",
    tasks: [
      ["Kickoff for the Heathrow signage project", "2025-05-12", "14:00"],
      ["read the brief", null, null],
      ["set up the shared folder", null, null],
      ["invite Fatima and Kwame", null, null],
    ],
  },
  {
    kind: "handing chores to the kids",
    body: "Mia to tidy her room before Saturday. Leo has to practise piano every evening. Both of them need to pack their swim bags tonight.",
    tasks: [
      ["Mia to tidy her room", "2025-05-10", null],
      ["Leo to practise piano", null, null],
      ["pack their swim bags", "2025-05-07", "20:00"],
    ],
  },
  {
    kind: "hiring",
    body: `Hiring
Interview with the second candidate on Tuesday at 11.
Send feedback on the first one to Nadia today.
Chase the recruiter about the salary band.`,
    tasks: [
      ["Interview with the second candidate", "2025-05-13", "11:00"],
      ["Send feedback on the first one to Nadia", "2025-05-07", null],
      ["Chase the recruiter about the salary band", null, null],
    ],
  },
  {
    kind: "gratitude, nothing to do",
    body: "Three good things: coffee with Priya, the rain stopped in time for the walk home, and the kids were asleep by eight.",
    tasks: [],
  },
  {
    kind: "appointments",
    body: "dentist thurs 3pm\nvet for Biscuit on the 15th at 4:15pm\nhaircut next Tuesday",
    tasks: [
      ["dentist", "2025-05-08", "15:00"],
      ["vet for Biscuit", "2025-05-15", "16:15"],
      ["haircut", "2025-05-13", null],
    ],
  },
  {
    kind: "newsletter",
    body: "For the newsletter: write the intro, pick three photos from the fair, and get Ben to proofread it by Friday afternoon.",
    tasks: [
      ["write the intro", null, null],
      ["pick three photos from the fair", null, null],
      ["get Ben to proofread it", "2025-05-09", "14:00"],
    ],
  },
  {
    kind: "a trip back, nothing to do",
    body: "Back from Porto. The food was incredible and the hotel was right by the river. We walked about 20km a day. Already missing it.",
    tasks: [],
  },
  {
    kind: "admin",
    body: "Please remember to submit the expenses for March, and file the tax return before the 31st. Update my address on the bank app.",
    tasks: [
      ["Submit the expenses for March", null, null],
      ["file the tax return", "2025-05-31", null],
      ["Update my address on the bank app", null, null],
    ],
  },
  {
    kind: "team offsite",
    body: `Offsite - Thu 15th
Ana is booking the train tickets.
Tom to organise dinner at Nando's.
need to confirm numbers with the venue by tomorrow evening`,
    tasks: [
      ["Offsite", "2025-05-15", null],
      ["Tom to organise dinner at Nando's", null, null],
      ["Confirm numbers with the venue", "2025-05-08", "18:00"],
    ],
  },
  {
    kind: "an apology to make",
    body: "I snapped at Chris in the meeting and it wasn't fair. I should apologise to him tomorrow morning before standup.",
    tasks: [["Apologise to him", "2025-05-08", "09:00"]],
  },
  {
    kind: "study plan",
    body: "Exam on the 28th. Revise chapters 4-6 this week, do two past papers over the weekend and ask Ms Patel about question 7.",
    tasks: [
      ["Exam", "2025-05-28", null],
      ["Revise chapters 4-6", null, null],
      ["do two past papers", "2025-05-10", null],
      ["ask Ms Patel about question 7", null, null],
    ],
  },
  {
    kind: "a long day, nothing to do",
    body: "Long day. Meetings from nine to five, then traffic. Made pasta and watched half a film before falling asleep on the sofa.",
    tasks: [],
  },
  {
    kind: "support rota",
    body: `On call this week.
- check the error dashboard every morning
- hand over to Kemi on Monday at 9
- write up the outage from Sunday`,
    tasks: [
      ["check the error dashboard", null, null],
      ["hand over to Kemi", "2025-05-12", "09:00"],
      ["write up the outage from Sunday", null, null],
    ],
  },
  {
    kind: "a friend's visit",
    body: "Jess arrives Friday evening! Make up the spare bed, buy her oat milk, and pick her up from the station at 7.",
    tasks: [
      ["Make up the spare bed", null, null],
      ["buy her oat milk", null, null],
      ["pick her up from the station", "2025-05-09", "19:00"],
    ],
  },
  {
    kind: "renovation",
    body: "Kitchen: get the electrician to quote for the new sockets, order the tiles before next Friday and decide on the worktop colour.",
    tasks: [
      ["get the electrician to quote for the new sockets", null, null],
      ["order the tiles", "2025-05-16", null],
      ["decide on the worktop colour", null, null],
    ],
  },
  {
    kind: "a delegation email draft",
    body: "Hi Sara, could you send me the signed NDA by Wednesday? And can Pete share the floor plans with the architect this week? Thanks!",
    tasks: [
      ["Sara to send the signed NDA", "2025-05-14", null],
      ["Pete to share the floor plans with the architect", null, null],
    ],
  },
];
