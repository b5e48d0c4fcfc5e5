#pragma once
// The handheld's commands that carry no record data: handshake and phase
// switches, state query, owner names, clock, keep-alive, status bytes, end
// markers and the closing sequence. One plain function per opcode; each sends
// its request once and returns a small code. They run on the user-interface
// thread inside a session and must not overlap: there is one receive buffer
// and one receive handler.
//
// A missing answer gives the command's no-answer code; the wait has then set
// g_bStopRequested and may have shown "Connection Loss". A refusal (8) gives
// the refusal code and does not ask for a stop.

#include "sync/link/PdaDate.h"

#include <QByteArray>
#include <QtGlobal>

// Codes of the phase and handshake commands.
constexpr int kPdaAcknowledged = 0;
constexpr int kPdaNoAnswer = 1;
// Codes of the clock and owner-name commands.
constexpr int kPdaDone = 0;
constexpr int kPdaFailed = 2;
// No answer to the state query or to an end marker.
constexpr int kPdaNoReply = 3;

// Bytes of the exchange.
constexpr quint8 kPdaAttention = 0x03;
constexpr quint8 kPdaOk = 0x05;
constexpr quint8 kPdaRefused = 0x08;
// Replies to the state query.
constexpr quint8 kPdaStateReset = 0x9F; // reset, or the last session failed
constexpr quint8 kPdaStateNormal = 0xA0;

// The longest owner-name reply the handheld can announce.
constexpr int kPdaOwnerNamesMaxLength = 220;

// Sends the attention byte; waits for nothing. 0.
int PdaCmdAttention();

// 0 acknowledged, 1 no answer.
int PdaCmdBeginSession();
int PdaCmdBeginSync();
int PdaCmdBeginSystemTransfer();
int PdaCmdBeginRead();
int PdaCmdBeginWrite();
int PdaCmdBeginInstall();
int PdaCmdPing();
int PdaCmdEndIdReset();
// Sends the low byte of `status`; 0 acknowledged, 1 no answer.
int PdaCmdSendStatus(int status);

// The last command of a conduit: the byte received (5 or 8, 5 preferred), 3
// when none came.
int PdaCmdEndToDoSync();
int PdaCmdEndAnniversarySync();
int PdaCmdEndSchedulerSync();

// 0x9F when the handheld was reset or its last session failed, 0xA0 normal
// (0x9F wins when both are there), 3 no answer.
int PdaCmdQueryState();

// The closing bytes, 5 ms apart; sent even when the handheld no longer
// answers, never waits. 0.
int PdaCmdEndSession();

// Sets the handheld's clock. 0 done; 2 no acknowledge, no result or refused.
int PdaCmdSetClock(const PdaDateTime& value);

// The owner's first and last name as the handheld holds them (its own text
// form, terminators removed). 0 done; 2 no answer, or an announced length
// that is negative or above 220.
int PdaCmdGetOwnerNames(QByteArray* firstName, QByteArray* lastName);
