uses {$IFDEF W}A{$ELSE}B{$ENDIF}, C in 'it''s.pas', D
